#include "tools/flvserve/http_request_reader.h"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

namespace flvserve {

namespace http = boost::beast::http;

namespace {

bool HasBareLineFeed(const std::string& bytes) {
    for (size_t i = bytes.find('\n'); i != std::string::npos; i = bytes.find('\n', i + 1)) {
        if (i == 0 || bytes[i - 1] != '\r') return true;
    }
    return false;
}

}  // namespace

struct HttpRequestReader::Parser {
    http::request_parser<http::empty_body> parser;
};

HttpRequestReader::HttpRequestReader(size_t headLimit)
    : m_parser(std::make_unique<Parser>()), m_headLimit(headLimit) {
    m_parser->parser.header_limit(static_cast<std::uint32_t>(headLimit));
    m_parser->parser.eager(false);
}

HttpRequestReader::~HttpRequestReader() = default;

HttpRequestReader::Result HttpRequestReader::Feed(const uint8_t* data, size_t size) {
    if (m_result != Result::NeedMore) return m_result;
    // The parser wants the head in one piece: what it could not finish is offered again
    // with the bytes that follow.
    m_pending.append(reinterpret_cast<const char*>(data), size);
    boost::beast::error_code error;
    size_t used =
        m_parser->parser.put(boost::asio::buffer(m_pending.data(), m_pending.size()), error);
    m_pending.erase(0, used);
    m_consumed += used;
    if (error == http::error::need_more) {
        // The parser finds a blank line of bare line feeds only when it is not cut between
        // reads, and may still want bytes after the head's end (a version shorter than it
        // expects): refuse a bare line feed as soon as it comes, as the parser does when the
        // head comes whole, and a head that has ended unread, rather than wait for bytes
        // that belong to no head.
        if (HasBareLineFeed(m_pending) || m_pending.find("\r\n\r\n") != std::string::npos) {
            error = http::error::bad_line_ending;
        } else if (m_consumed + m_pending.size() < m_headLimit) {
            // The head so far, parsed and not: how the bytes came cannot change the verdict.
            // At the limit with no end in it, the end can only come past the limit.
            return m_result;
        } else {
            error = http::error::header_limit;
        }
    }
    if (error) {
        m_errorStatus = error == http::error::header_limit ? 431 : 400;
        m_pending.clear();
        return m_result = Result::Error;
    }
    if (!m_parser->parser.is_header_done()) return m_result;
    if (m_consumed > m_headLimit) {
        m_errorStatus = 431;
        return m_result = Result::Error;
    }
    const auto& head = m_parser->parser.get();
    m_request.method = std::string(head.method_string());
    m_request.target = std::string(head.target());
    m_request.version = head.version();
    if (auto range = head.find(http::field::range); range != head.end())
        m_request.range = std::string(range->value());
    if (auto tag = head.find(http::field::if_none_match); tag != head.end())
        m_request.ifNoneMatch = std::string(tag->value());
    m_pending.clear();
    return m_result = Result::Done;
}

HttpRequestReader::Result ParseHttpRequestHead(const uint8_t* data, size_t size,
                                               HttpRequest* request, int* errorStatus) {
    HttpRequestReader reader;
    HttpRequestReader::Result result = reader.Feed(data, size);
    *request = reader.request();
    *errorStatus = reader.errorStatus();
    return result;
}

}  // namespace flvserve
