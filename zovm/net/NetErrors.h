#pragma once

#include "zovm/base/CObject.h"

// The socket layer's error words. Each word's text is its message in double
// quotes; the codes are the socket layer's own numbering (the numbers callers
// and logs have always seen), which NetErrnoToCode derives from errno.
// X(NAME, code, category, message); category NONE leaves the word as it is.
#define ZV_NET_ERRORS(X)                                                                        \
  X(ERR_NET_INVALIDHANDLE, 6, BADARGS, "Specified event object handle is invalid")              \
  X(ERR_NET_NOMEMORY, 8, DOWN, "Insufficient memory available")                                 \
  X(ERR_NET_INVALIDPARAMETER, 87, BADARGS, "One or more parameters are invalid")                \
  X(ERR_NET_ABORTED, 995, FAILED, "Overlapped operation aborted")                               \
  X(ERR_NET_INCOMPLETE, 996, RETRY, "Overlapped I/O event object not in signaled state")        \
  X(ERR_NET_PENDING, 997, RETRY, "Overlapped operations will complete later")                   \
  X(ERR_NET_INTERRUPTED, 10004, FAILED, "Interrupted function call")                            \
  X(ERR_NET_ACCESS, 10013, FAILED, "Permission denied")                                         \
  X(ERR_NET_FAULT, 10014, BADARGS, "Bad pointer address")                                       \
  X(ERR_NET_INVALID, 10022, BADARGS, "Invalid argument")                                        \
  X(ERR_NET_TOOMANYFILES, 10024, FAILED, "Too many open files")                                 \
  X(ERR_NET_WOULDBLOCK, 10035, RETRY, "Resource temporarily unavailable")                       \
  X(ERR_NET_INPROGRESS, 10036, FAILED, "Operation now in progress")                             \
  X(ERR_NET_ALREADY, 10037, FAILED, "Operation already in progress")                            \
  X(ERR_NET_NOTSOCKET, 10038, BADARGS, "Socket operation on nonsocket")                         \
  X(ERR_NET_DESTADDRREQUIRED, 10039, BADARGS, "Destination address required")                   \
  X(ERR_NET_MSGSIZE, 10040, BADARGS, "Message too long")                                        \
  X(ERR_NET_PROTOTYPE, 10041, BADARGS, "Protocol wrong type for socket")                        \
  X(ERR_NET_NOPROTOOPT, 10042, BADARGS, "Bad protocol option")                                  \
  X(ERR_NET_PROTONOSUPPORT, 10043, BADARGS, "Protocol not supported")                           \
  X(ERR_NET_SOCKTNOSUPPORT, 10044, BADARGS, "Socket type not supported")                        \
  X(ERR_NET_OPNOTSUPPORTED, 10045, BADARGS, "Operation not supported")                          \
  X(ERR_NET_PFNOSUPPORT, 10046, BADARGS, "Protocol family not supported")                       \
  X(ERR_NET_AFNOSUPPORT, 10047, BADARGS, "Address family not supported by protocol family")     \
  X(ERR_NET_ADDRINUSE, 10048, BADARGS, "Address already in use")                                \
  X(ERR_NET_ADDRNOTAVAIL, 10049, BADARGS, "Cannot assign requested address")                    \
  X(ERR_NET_NETDOWN, 10050, DOWN, "Network is down")                                            \
  X(ERR_NET_NETUNREACH, 10051, DOWN, "Network is unreachable")                                  \
  X(ERR_NET_NETRESET, 10052, DOWN, "Network dropped connection on reset")                       \
  X(ERR_NET_CONNABORTED, 10053, FAILED, "Software caused connection abort")                     \
  X(ERR_NET_CONNRESET, 10054, FAILED, "Connection reset by peer")                               \
  X(ERR_NET_NOBUFS, 10055, FAILED, "No buffer space available")                                 \
  X(ERR_NET_ISCONNECTED, 10056, FAILED, "Socket is already connected")                          \
  X(ERR_NET_NOTCONNECTED, 10057, BADARGS, "Socket is not connected")                            \
  X(ERR_NET_SHUTDOWN, 10058, DOWN, "Cannot send after socket shutdown")                         \
  X(ERR_NET_TIMEDOUT, 10060, FAILED, "Connection timed out")                                    \
  X(ERR_NET_CONNREFUSED, 10061, FAILED, "Connection refused")                                   \
  X(ERR_NET_HOSTDOWN, 10064, DOWN, "Host is down")                                              \
  X(ERR_NET_HOSTUNREACH, 10065, DOWN, "No route to host")                                       \
  X(ERR_NET_PROCLIMIT, 10067, FAILED, "Too many processes")                                     \
  X(ERR_NET_SYSNOTREADY, 10091, DOWN, "Network subsystem is unavailable")                       \
  X(ERR_NET_NOTINITIALISED, 10093, DOWN, "Successful WSAStartup not yet performed")             \
  X(ERR_NET_DISCONNECTING, 10101, FAILED, "Graceful shutdown in progress")                      \
  X(ERR_NET_SYSCALLFAILURE, 10107, DOWN, "System call failure")                                 \
  X(ERR_NET_TYPENOTFOUND, 10109, BADARGS, "Class type not found")                               \
  X(ERR_NET_HOSTNOTFOUND, 11001, BADARGS, "Host not found")                                     \
  X(ERR_NET_TRYAGAIN, 11002, RETRY, "Nonauthoritative host not found")                          \
  X(ERR_NET_NORECOVERY, 11003, DOWN, "This is a nonrecoverable error")                          \
  X(ERR_NET_NODATA, 11004, BADARGS, "Valid name, no data record of requested type")

#define ZV_NET_ERROR_WORD(NAME, CODE, CATEGORY, TEXT) ZV_ERROR_WORD(NAME, "\"" TEXT "\"");
ZV_NET_ERRORS(ZV_NET_ERROR_WORD)
#undef ZV_NET_ERROR_WORD

// Words no code translates to that still belong to a category.
ZV_ERROR_WORD(ERR_NET_INVALIDPROCTABLE, "\"Invalid procedure table from service provider\"");
ZV_ERROR_WORD(ERR_NET_INVALIDPROVIDER, "\"Invalid service provider\"");

// The four general words of NetErrorCategory. ERR_NET_GENERAL_DOWN has the text
// of ERR_NET_NETDOWN but is another word.
ZV_ERROR_WORD(ERR_NET_BADARGUMENTS, "\"Bad network operation arguments\"");
ZV_ERROR_WORD(ERR_NET_GENERAL_DOWN, "\"Network is down\"");
ZV_ERROR_WORD(ERR_NET_RETRY, "\"Retry the network operation\"");
ZV_ERROR_WORD(ERR_NET_OPFAILED, "\"Network operation failed\"");

// The code's word (null for 0, ERR_UNKNOWN for a code outside the table); with
// generalise non-zero, its category.
TErrorId NetErrorToId(int code, int generalise = 0);
// The general word of a specific one; null stays null, any other word is
// returned unchanged.
TErrorId NetErrorCategory(TErrorId id);
// The layer's code of an errno value (0 for 0; an errno without a counterpart
// gives 10107, "System call failure").
int NetErrnoToCode(int error);
inline TErrorId NetErrnoToId(int error, int generalise = 0) { return NetErrorToId(NetErrnoToCode(error), generalise); }
