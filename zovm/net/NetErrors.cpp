/*
 * Turns errno values into the socket layer's numeric codes, codes into error words, and words into
 * general category words. The ZV_NET_ERRORS table generates both word lookups, so a row added
 * there reaches NetErrorToId and NetErrorCategory together.
 */
#include "zovm/net/NetErrors.h"

#include <cerrno>

TErrorId NetErrorToId(int code, int generalise) {
  TErrorId id = ERR_UNKNOWN;
  switch (code) {
    case 0:
      return nullptr;
    case 10092:  // the version the start asked for is not offered: reported as not started
      id = ERR_NET_NOTINITIALISED;
      break;
#define ZV_NET_ERROR_CASE(NAME, CODE, CATEGORY, TEXT) \
  case CODE:                                           \
    id = NAME;                                         \
    break;
      // Each table row becomes one case label, so a code listed twice, or 10092 added to the
      // table, would not compile.
      ZV_NET_ERRORS(ZV_NET_ERROR_CASE)
#undef ZV_NET_ERROR_CASE
    default:
      break;
  }
  // Code 10060 gives ERR_NET_TIMEDOUT, or ERR_NET_OPFAILED when generalise is set.
  return generalise != 0 ? NetErrorCategory(id) : id;
}

TErrorId NetErrorCategory(TErrorId id) {
  if (!id) return nullptr;
  // These locals give meaning to the bare category names in the table's rows; a category newly
  // used there needs a local here as well.
  const TErrorId BADARGS = ERR_NET_BADARGUMENTS;
  const TErrorId DOWN = ERR_NET_GENERAL_DOWN;
  const TErrorId RETRY = ERR_NET_RETRY;
  const TErrorId FAILED = ERR_NET_OPFAILED;
  // No table row carries these two words, so the chain below would return them unchanged.
  if (id == ERR_NET_INVALIDPROCTABLE || id == ERR_NET_INVALIDPROVIDER) return BADARGS;
#define ZV_NET_ERROR_GROUP(NAME, CODE, CATEGORY, TEXT) \
  if (id == NAME) return CATEGORY;
  ZV_NET_ERRORS(ZV_NET_ERROR_GROUP)
#undef ZV_NET_ERROR_GROUP
  return id;
}

int NetErrnoToCode(int error) {
  switch (error) {
    case 0:
      return 0;
    case ENOMEM:
      return 8;
    case EINTR:
      return 10004;
    case EACCES:
    case EPERM:
      return 10013;
    case EFAULT:
      return 10014;
    case EINVAL:
      return 10022;
    case EMFILE:
    case ENFILE:
      return 10024;
    // Where both names have the same value, a second label would be a duplicate case and not
    // compile.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return 10035;
    case EINPROGRESS:
      return 10036;
    case EALREADY:
      return 10037;
    case ENOTSOCK:
    case EBADF:
      return 10038;
    case EDESTADDRREQ:
      return 10039;
    case EMSGSIZE:
      return 10040;
    case EPROTOTYPE:
      return 10041;
    case ENOPROTOOPT:
      return 10042;
    case EPROTONOSUPPORT:
      return 10043;
    case ESOCKTNOSUPPORT:
      return 10044;
    case EOPNOTSUPP:
      return 10045;
    case EPFNOSUPPORT:
      return 10046;
    case EAFNOSUPPORT:
      return 10047;
    case EADDRINUSE:
      return 10048;
    case EADDRNOTAVAIL:
      return 10049;
    case ENETDOWN:
      return 10050;
    case ENETUNREACH:
      return 10051;
    case ENETRESET:
      return 10052;
    case ECONNABORTED:
      return 10053;
    case ECONNRESET:
      return 10054;
    case ENOBUFS:
      return 10055;
    case EISCONN:
      return 10056;
    case ENOTCONN:
      return 10057;
    case ESHUTDOWN:
    case EPIPE:
      return 10058;
    case ETIMEDOUT:
      return 10060;
    case ECONNREFUSED:
      return 10061;
    case EHOSTDOWN:
      return 10064;
    case EHOSTUNREACH:
      return 10065;
    default:
      // A listed code, so NetErrnoToId yields ERR_NET_SYSCALLFAILURE here and not ERR_UNKNOWN.
      return 10107;
  }
}
