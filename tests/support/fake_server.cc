/*
 * Runs an HTTP server on loopback in a background thread for tests. A single route callback serves
 * every method and path. It records each request and looks up a handler keyed by "METHOD path"
 * with the query dropped, answering 404 when none is found. The constructor binds, starts the
 * listen thread and waits until the server runs; the destructor stops it and joins the thread. mu_
 * guards the recorded requests and the handlers, which tests read and set from their own thread.
 */
#include "support/fake_server.h"

#include <algorithm>
#include <cctype>

#include <httplib.h>

#include "support/tempdir.h"

namespace testsupport {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string withoutQuery(const std::string& path) {
  // With no '?', find returns npos and the whole path is kept; "/a?b=1" becomes "/a".
  return path.substr(0, path.find('?'));
}

}  // namespace

FakeServer::FakeServer() : server_(std::make_unique<httplib::Server>()) {
  auto route = [this](const httplib::Request& req, httplib::Response& res) {
    Recorded rec;
    rec.method = req.method;
    rec.path = req.target;
    for (const auto& [name, value] : req.headers) {
      // When two header names fold to the same lower-case name, the later value wins.
      rec.headers[lower(name)] = value;
    }
    rec.body = req.body;
    std::function<Reply(const Recorded&)> handler;
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(rec);
      auto it = handlers_.find(req.method + " " + withoutQuery(req.target));
      if (it != handlers_.end()) {
        handler = it->second;
      }
    }
    Reply reply{404, R"({"message":"not found"})"};
    if (handler) {
      // The handler runs outside the lock, so it may call Requests or Handle without deadlocking
      // on mu_.
      reply = handler(rec);
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) {
      res.set_header(name, value);
    }
    // An empty reply body sets no content, so a content type is sent only together with a body.
    if (!reply.body.empty()) {
      res.set_content(reply.body, reply.content_type);
    }
  };
  // This pattern matches every path, so route alone decides the answer.
  const std::string any = R"(.*)";
  server_->Get(any, route);
  server_->Post(any, route);
  server_->Put(any, route);
  server_->Patch(any, route);
  server_->Delete(any, route);
  // One request per connection ("Connection: close"): stopping the server then waits for no
  // idle connection, and a client never reuses a connection the server is closing.
  server_->set_keep_alive_max_count(1);
  port_ = server_->bind_to_any_port("127.0.0.1");
  // The socket listens from the bind on, so requests queue until the loop starts.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only ends a loop that is already running.
  while (!server_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeServer::~FakeServer() {
  server_->stop();
  thread_.join();
}

std::string FakeServer::URL() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeServer::Handle(const std::string& method, const std::string& path,
                        std::function<Reply(const Recorded&)> handler) {
  std::lock_guard<std::mutex> lock(mu_);
  // A later handler for the same method and path replaces the earlier one.
  handlers_[method + " " + path] = std::move(handler);
}

void FakeServer::Answer(const std::string& method, const std::string& path, Reply reply) {
  Handle(method, path, [reply](const Recorded&) { return reply; });
}

std::vector<Recorded> FakeServer::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

std::vector<Recorded> FakeServer::RequestsTo(const std::string& method,
                                             const std::string& path) const {
  std::vector<Recorded> out;
  // Requests copies the list under the lock, so the filtering runs on a snapshot.
  for (auto& r : Requests()) {
    if (r.method == method && withoutQuery(r.path) == path) {
      out.push_back(r);
    }
  }
  return out;
}

void WriteSignedInConfig(const std::string& path, const std::string& server,
                         const std::string& username) {
  // server and username are inserted as they are, without JSON escaping.
  WriteFile(path,
            R"({"server":")" + server +
                R"(","access_token":"a1","refresh_token":"r1","user":{"id":3,"username":")" +
                username +
                R"(","created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z"}})");
}

}  // namespace testsupport
