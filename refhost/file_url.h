// refhost::FileUrl: the file:// URL a host hands the plug-in for a local path. Every byte
// but letters, digits, '/', '-', '_', '.' and '~' is percent-escaped, so that a '?', '#' or
// '%' in a file name is part of the path and never read as URL options.
#ifndef REFHOST_FILE_URL_H
#define REFHOST_FILE_URL_H

#include <string>

namespace refhost {

std::string FileUrl(const std::string& path);

}  // namespace refhost

#endif  // REFHOST_FILE_URL_H
