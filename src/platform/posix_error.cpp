/*
 * Fills a SystemError from an errno value, with flags set for particular codes.
 */
#include "platform/posix_error.h"

#include <cerrno>
#include <cstring>

namespace platform {

SystemError errorFromErrno(int code) {
  SystemError error;
  error.code = code;
  error.message = std::strerror(code);
  // EMFILE is the process's limit, ENFILE the whole system's.
  error.tooManyOpenFiles = code == EMFILE || code == ENFILE;
  error.busy = code == EWOULDBLOCK;
  error.notFound = code == ENOENT;
  return error;
}

}  // namespace platform
