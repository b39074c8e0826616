// HttpRequestReader: reads the head of one HTTP/1.x request from the bytes a client sends,
// with Boost.Beast's parser (header only; the server reads no request body), refusing a
// head larger than a limit. ParseHttpRequestHead runs it over a byte string, for tests and
// fuzzing.
#ifndef TOOLS_FLVSERVE_HTTP_REQUEST_READER_H
#define TOOLS_FLVSERVE_HTTP_REQUEST_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace flvserve {

struct HttpRequest {
    std::string method;  // as sent: "GET", "HEAD", ...
    std::string target;  // the request target: path and query
    unsigned version = 11;
    std::string range;        // the Range header, if any
    std::string ifNoneMatch;  // the If-None-Match header, if any
};

class HttpRequestReader {
public:
    enum class Result { NeedMore, Done, Error };

    explicit HttpRequestReader(size_t headLimit = 8192);
    ~HttpRequestReader();
    HttpRequestReader(const HttpRequestReader&) = delete;
    HttpRequestReader& operator=(const HttpRequestReader&) = delete;

    // Takes more bytes. Done: request() holds the head; Error: errorStatus() is the answer
    // (400, or 431 for a head over the limit). Bytes after the head are ignored.
    Result Feed(const uint8_t* data, size_t size);
    const HttpRequest& request() const { return m_request; }
    int errorStatus() const { return m_errorStatus; }

private:
    struct Parser;
    std::unique_ptr<Parser> m_parser;
    std::string m_pending;  // bytes of a head not yet complete
    size_t m_headLimit;
    size_t m_consumed = 0;  // bytes of the head the parser took
    HttpRequest m_request;
    int m_errorStatus = 0;
    Result m_result = Result::NeedMore;
};

// The whole of bytes as the start of one request.
HttpRequestReader::Result ParseHttpRequestHead(const uint8_t* data, size_t size,
                                               HttpRequest* request, int* errorStatus);

}  // namespace flvserve

#endif  // TOOLS_FLVSERVE_HTTP_REQUEST_READER_H
