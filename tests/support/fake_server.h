#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace testsupport {

// A request as the fake server saw it.
struct Recorded {
  std::string method;
  std::string path;                            // with the query, as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers = {};  // more headers: Location ...
};

// An HTTP server on a free loopback port that records every request and answers from
// handlers keyed by method and path (the query is not part of the key). Unhandled requests
// answer 404 with a JSON message.
class FakeServer {
 public:
  FakeServer();
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // "http://127.0.0.1:PORT".
  std::string URL() const;
  void Handle(const std::string& method, const std::string& path,
              std::function<Reply(const Recorded&)> handler);
  // A fixed answer.
  void Answer(const std::string& method, const std::string& path, Reply reply);
  std::vector<Recorded> Requests() const;
  // Requests whose method and path (without query) match.
  std::vector<Recorded> RequestsTo(const std::string& method, const std::string& path) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<Recorded> requests_;
  std::map<std::string, std::function<Reply(const Recorded&)>> handlers_;
};

// Writes a configuration file at path signed in to server as user 3 (named username), with
// made-up tokens that a fake server takes.
void WriteSignedInConfig(const std::string& path, const std::string& server,
                         const std::string& username = "u");

}  // namespace testsupport
