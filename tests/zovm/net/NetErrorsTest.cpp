/*
 * Checks how a socket failure travels from an errno value to a numeric code, from the code to a
 * quoted word, and from the word to a broader category. Words are pointers to text, so EXPECT_EQ
 * on two of them compares identity, while wrapping them in std::string compares the text. The
 * tests open no socket and share no state.
 */
#include "zovm/net/NetErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

TEST(NetErrors, ErrnoReachesItsWordAndCategory) {
  struct Case {
    int error;
    int code;
    const char* text;
    TErrorId category;
  };
  const Case cases[] = {
      {0, 0, nullptr, nullptr},
      {EAGAIN, 10035, "\"Resource temporarily unavailable\"", ERR_NET_RETRY},
      {EINPROGRESS, 10036, "\"Operation now in progress\"", ERR_NET_OPFAILED},
      {ECONNRESET, 10054, "\"Connection reset by peer\"", ERR_NET_OPFAILED},
      {ECONNREFUSED, 10061, "\"Connection refused\"", ERR_NET_OPFAILED},
      {EADDRINUSE, 10048, "\"Address already in use\"", ERR_NET_BADARGUMENTS},
      {EADDRNOTAVAIL, 10049, "\"Cannot assign requested address\"", ERR_NET_BADARGUMENTS},
      {ETIMEDOUT, 10060, "\"Connection timed out\"", ERR_NET_OPFAILED},
      {EMSGSIZE, 10040, "\"Message too long\"", ERR_NET_BADARGUMENTS},
      {ENETUNREACH, 10051, "\"Network is unreachable\"", ERR_NET_GENERAL_DOWN},
      {EHOSTUNREACH, 10065, "\"No route to host\"", ERR_NET_GENERAL_DOWN},
      {ENOTCONN, 10057, "\"Socket is not connected\"", ERR_NET_BADARGUMENTS},
      {EPIPE, 10058, "\"Cannot send after socket shutdown\"", ERR_NET_GENERAL_DOWN},
      {EBADF, 10038, "\"Socket operation on nonsocket\"", ERR_NET_BADARGUMENTS},
      {EAFNOSUPPORT, 10047, "\"Address family not supported by protocol family\"", ERR_NET_BADARGUMENTS},
      {EMFILE, 10024, "\"Too many open files\"", ERR_NET_OPFAILED},
      {ENOMEM, 8, "\"Insufficient memory available\"", ERR_NET_GENERAL_DOWN},
      {EINTR, 10004, "\"Interrupted function call\"", ERR_NET_OPFAILED},
      {ENOSPC, 10107, "\"System call failure\"", ERR_NET_GENERAL_DOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(NetErrnoToCode(c.error), c.code);
    const TErrorId id = NetErrnoToId(c.error);
    if (!c.text) {
      EXPECT_EQ(id, nullptr);
    } else {
      // Stops the test on a null word, because building a std::string from a null pointer is
      // undefined behaviour. Only the errno 0 row, whose text is null, may give a null word.
      ASSERT_NE(id, nullptr);
      EXPECT_EQ(std::string(id), c.text);
    }
    // The category has two routes that must agree: asking for it directly with 1 as second
    // argument, and deriving it from the word. For ECONNRESET both give ERR_NET_OPFAILED; for
    // errno 0 the null word goes in and null comes back.
    EXPECT_EQ(NetErrnoToId(c.error, 1), c.category);
    EXPECT_EQ(NetErrorCategory(id), c.category);
  }
}

TEST(NetErrors, CodesOutsideTheUsualPath) {
  // The two "not started" codes are one word.
  EXPECT_EQ(NetErrorToId(10092), NetErrorToId(10093));
  EXPECT_EQ(NetErrorToId(10092), ERR_NET_NOTINITIALISED);
  EXPECT_EQ(NetErrorToId(10048, 1), ERR_NET_BADARGUMENTS);
  EXPECT_EQ(NetErrorToId(995), ERR_NET_ABORTED);
  EXPECT_EQ(NetErrorToId(11001, 1), ERR_NET_BADARGUMENTS);
  EXPECT_EQ(NetErrorToId(11002, 1), ERR_NET_RETRY);
  EXPECT_EQ(NetErrorToId(11003, 1), ERR_NET_GENERAL_DOWN);
  // A code missing from the table, with or without the category.
  EXPECT_EQ(NetErrorToId(12345), ERR_UNKNOWN);
  EXPECT_EQ(NetErrorToId(10059, 1), ERR_UNKNOWN);
  EXPECT_EQ(NetErrorToId(10104), ERR_UNKNOWN);
  // Words without a code still have their category; general words map to themselves.
  EXPECT_EQ(NetErrorCategory(ERR_NET_INVALIDPROVIDER), ERR_NET_BADARGUMENTS);
  EXPECT_EQ(NetErrorCategory(ERR_NET_RETRY), ERR_NET_RETRY);
  EXPECT_EQ(NetErrorCategory(ERR_NET_GENERAL_DOWN), ERR_NET_GENERAL_DOWN);
  EXPECT_EQ(NetErrorCategory(ERR_NOTFOUND), ERR_NOTFOUND);
  // The specific "Network is down" is another word than the general one of the same text.
  EXPECT_NE(NetErrorToId(10050), ERR_NET_GENERAL_DOWN);
  // Only the pointers tell these two apart, so code that compares text would take the specific
  // failure for the general one.
  EXPECT_EQ(std::string(NetErrorToId(10050)), std::string(ERR_NET_GENERAL_DOWN));
  EXPECT_EQ(NetErrorToId(10050, 1), ERR_NET_GENERAL_DOWN);
}

TEST(NetErrors, EveryTableCodeHasItsOwnWord) {
  // Distinct codes give distinct words (10092 and 10093 aside), so a caller
  // comparing words never confuses two failures.
  const int codes[] = {6,     8,     87,    995,   996,   997,   10004, 10013, 10014, 10022, 10024, 10035,
                       10036, 10037, 10038, 10039, 10040, 10041, 10042, 10043, 10044, 10045, 10046, 10047,
                       10048, 10049, 10050, 10051, 10052, 10053, 10054, 10055, 10056, 10057, 10058, 10060,
                       10061, 10064, 10065, 10067, 10091, 10093, 10101, 10107, 10109, 11001, 11002, 11003, 11004};
  for (size_t i = 0; i < std::size(codes); ++i) {
    const TErrorId id = NetErrorToId(codes[i]);
    ASSERT_NE(id, ERR_UNKNOWN) << codes[i];
    EXPECT_EQ(id[0], '"') << codes[i];
    // A specific word must differ from its category, since mapping to itself is what marks a
    // general word.
    EXPECT_NE(NetErrorCategory(id), id) << codes[i];
    // Comparing with the earlier entries covers each pair once. The list holds 10093 without
    // 10092, because those two share a word and would fail here.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(NetErrorToId(codes[j]), id) << codes[i];
  }
}
