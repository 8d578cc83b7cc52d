/*
 * A minimal HTTP/1.1 client over a blocking TCP socket to the loopback address, which reads a
 * chunked event stream event by event. The calls go in this order: request writes the raw request,
 * readHead parses the status and headers, and nextEvent de-chunks the body and splits it into
 * events. fill is the only method that reads from the socket; it appends to raw_, which readHead
 * and chunk consume from the front. De-chunked text waits in body_ until a whole event is there.
 * After a failed connect fd_ is -1, and every read returns false, 0 or nothing.
 */
#include "tests/web/sse_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace webtest {

using Clock = std::chrono::steady_clock;

SseClient::SseClient(int port, int receiveBuffer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The buffer is set before connect, so the connection starts with the smaller receive window.
    if (receiveBuffer > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // On failure the socket is closed and fd_ becomes -1, which connected() reports.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close();
}

SseClient::~SseClient() {
    close();
}

void SseClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void SseClient::request(const std::string& method, const std::string& path,
                        const std::string& extra, const std::string& body) {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra;
    // Content-Length is sent only for a non-empty body. The extra lines must each end in CRLF,
    // because the blank line follows them directly.
    if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n" + body;
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < text.size()) {
        // MSG_NOSIGNAL makes a peer that has hung up give an error instead of a SIGPIPE that would
        // end the test process. On any error the rest of the request is dropped silently.
        const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

bool SseClient::fill(Clock::time_point deadline) {
    if (fd_ < 0) return false;
    // The time left is truncated to whole milliseconds, so less than 1 ms left counts as timed
    // out.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // recv returning 0 means the peer closed the connection, which is treated like a timeout.
    if (n <= 0) return false;
    raw_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

int SseClient::readHead(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::size_t end;
    while ((end = raw_.find("\r\n\r\n")) == std::string::npos)
        if (!fill(deadline)) return 0;
    const std::string head = raw_.substr(0, end);
    raw_.erase(0, end + 4);
    headers_.clear();
    std::size_t at = head.find("\r\n");
    // The status code is the three characters after "HTTP/1.1 ", at offsets 9 to 11.
    const int status = std::stoi(head.substr(9, 3));
    while (at != std::string::npos) {
        const std::size_t next = head.find("\r\n", at + 2);
        const std::string line =
            head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        if (const auto colon = line.find(':'); colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            // Names are lower-cased, so header() must be asked with lower-case names. For example,
            // "Retry-After: 5" is stored as "retry-after" with the value "5".
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            headers_[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        at = next;
    }
    return status;
}

std::string SseClient::header(const std::string& name) const {
    const auto it = headers_.find(name);
    return it == headers_.end() ? std::string() : it->second;
}

bool SseClient::chunk(Clock::time_point deadline) {
    std::size_t line;
    while ((line = raw_.find("\r\n")) == std::string::npos)
        if (!fill(deadline)) return false;
    // The chunk size line is hex. For "1a\r\n" the chunk is 26 bytes, so raw_ must hold the size
    // line, its CRLF, 26 bytes and the closing CRLF before the chunk is taken.
    const std::size_t size = std::stoul(raw_.substr(0, line), nullptr, 16);
    while (raw_.size() < line + 2 + size + 2)
        if (!fill(deadline)) return false;
    body_.append(raw_, line + 2, size);
    raw_.erase(0, line + 2 + size + 2);
    // The zero-size chunk ends the body. Returning false makes nextEvent give up at once instead
    // of waiting.
    if (size == 0) bodyEnded_ = true;
    return size > 0;
}

std::optional<std::string> SseClient::nextEvent(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        std::size_t end;
        while ((end = body_.find("\n\n")) != std::string::npos) {
            // The event keeps its final newline, so every line, including the last, ends in '\n'
            // for the line loop below.
            const std::string event = body_.substr(0, end + 1);
            body_.erase(0, end + 2);
            std::string data;
            std::string type = "message";
            for (std::size_t at = 0; at < event.size();) {
                const std::size_t nl = event.find('\n', at);
                const std::string line = event.substr(at, nl - at);
                if (line.rfind("data: ", 0) == 0) data += line.substr(6);
                // For "event: end\ndata: {...}" the type is "end"; without an event line it stays
                // "message". Several data lines are joined with nothing between them.
                if (line.rfind("event: ", 0) == 0) type = line.substr(7);
                at = nl + 1;
            }
            if (!data.empty()) {  // comments and retry hints carry none
                type_ = type;
                return data;
            }
        }
        // No whole event is buffered yet, so one more chunk is read. A timeout, a close or the end
        // of the body ends the wait.
        if (!chunk(deadline)) return std::nullopt;
    }
}

}  // namespace webtest
