// The head of an HTTP/1.1 response: the status line and the header fields, and the
// values the server derives from a file for caches (ETag, Last-Modified).
#ifndef TOOLS_FLVSERVE_HTTP_RESPONSE_H
#define TOOLS_FLVSERVE_HTTP_RESPONSE_H

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace flvserve {

class HttpResponseHead {
public:
    explicit HttpResponseHead(int status) : m_status(status) {}
    void Add(const std::string& name, const std::string& value) {
        m_fields.emplace_back(name, value);
    }
    int status() const { return m_status; }
    // The head with Date and Connection: close, ending in the empty line.
    std::string Text() const;

private:
    int m_status;
    std::vector<std::pair<std::string, std::string>> m_fields;
};

const char* HttpReason(int status);
// An HTTP date (RFC 9110, 5.6.7: IMF-fixdate).
std::string HttpDate(std::time_t when);
// A strong validator of one version of a file and of the way the server lays it out.
std::string HttpEntityTag(uint64_t device, uint64_t inode, uint64_t size, int64_t mtimeNs);
// Whether an If-None-Match value names tag (or is "*").
bool IfNoneMatchHits(const std::string& header, const std::string& tag);

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_HTTP_RESPONSE_H
