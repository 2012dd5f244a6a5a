/*
 * Runs the reverse_geocode_photo command against a small HTTP server on a loopback port and checks
 * the command's answer, the requests that arrived and the rows left in the database. The fixture
 * points GEOCODE_URL_ENV at that server; a test adds photos, queues replies and then makes the
 * call. Replies are used up in order, one per request, so they have to be queued before the call
 * that should get them. The server works on its own thread, and a mutex guards what it shares with
 * the test. Coordinate rounding and the choice of a place name are tested directly, without the
 * server.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "geocode/geocode.h"
#include "support/photo_rows.h"
#include "support/test_support.h"

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// A stand-in for the geocoding service on 127.0.0.1: records every request with the moment it
// arrived and answers from a queue of canned replies.
class StandInServer {
 public:
  struct Request {
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    Clock::time_point received;
  };
  // When endless is set, status and body are ignored: stream_without_end() sends a head of its
  // own.
  struct Canned {
    int status;
    std::string body;
    // Sent after the head for as long as the client reads: a reply without end.
    bool endless = false;
  };

  StandInServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname() below tells which it was.
    addr.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener_, 16);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last: the socket is already listening and every member is built, so the thread finds
    // all it uses ready. A client that connects before accept() runs waits in the backlog.
    thread_ = std::thread([this] { serve(); });
  }
  ~StandInServer() {
    // Wakes the thread blocked in accept(), which then fails and ends serve(). Closing the
    // descriptor alone would not reliably wake it, and join() would hang.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }

  // Needs no lock, as the port is fixed before the thread starts and does not change afterwards.
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void push(int status, std::string body) {
    std::lock_guard lock(mutex_);
    replies_.push_back({status, std::move(body)});
  }
  void push_endless() {
    std::lock_guard lock(mutex_);
    replies_.push_back({200, "", true});
  }
  // Hands out a copy, so a test can look through it while the server goes on recording.
  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Bytes of endless replies the client took before it hung up.
  size_t streamed() {
    std::lock_guard lock(mutex_);
    return streamed_;
  }

 private:
  // Handles one connection at a time and one request on each, so requests_ is in the order of
  // arrival.
  void serve() {
    while (true) {
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::string data;
      char buf[4096];
      // Reads up to the blank line that ends the headers, which may take several recv() calls. A
      // request body is not looked for.
      while (data.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        data.append(buf, static_cast<size_t>(n));
      }
      Request request;
      request.received = Clock::now();
      auto line_end = data.find("\r\n");
      auto first = data.substr(0, line_end);
      auto sp1 = first.find(' ');
      auto sp2 = first.find(' ', sp1 + 1);
      // The target is the second word of the request line: "GET /reverse?x HTTP/1.1" gives
      // "/reverse?x".
      if (sp1 != std::string::npos && sp2 != std::string::npos) request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
      size_t pos = line_end + 2;
      while (pos < data.size()) {
        auto end = data.find("\r\n", pos);
        // A line break right at pos is the empty line after the last header.
        if (end == std::string::npos || end == pos) break;
        auto line = data.substr(pos, end - pos);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
          std::string name = line.substr(0, colon);
          // The cast matters: tolower() is undefined for a negative char.
          for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          auto value = line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          request.headers[name] = value;
        }
        pos = end + 2;
      }
      // Served when the queue is empty, so a test that does not care about the reply need not push
      // one.
      Canned reply{200, R"({"display_name":"Nowhere"})"};
      {
        // The request is recorded before anything is sent, so a test whose call has returned will
        // find it in requests(). The lock ends with this block and is not held during the sending.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (!replies_.empty()) {
          reply = replies_.front();
          replies_.pop_front();
        }
      }
      if (reply.endless) {
        stream_without_end(fd);
        close(fd);
        continue;
      }
      std::string response =
          "HTTP/1.1 " + std::to_string(reply.status) +
          " Whatever\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(reply.body.size()) +
          "\r\nConnection: close\r\n\r\n" + reply.body;
      // The client may hang up before it has read everything, as it does with a reply that is too
      // large. MSG_NOSIGNAL turns that into an error instead of a SIGPIPE that would end the test
      // program.
      send(fd, response.data(), response.size(), MSG_NOSIGNAL);
      close(fd);
    }
  }

  // Sends no Content-Length, so the client cannot know the size beforehand and has to notice the
  // excess while it reads.
  void stream_without_end(int fd) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    // An opening bracket and 65,535 spaces, 64 KiB in all. Later chunks are spaces only, so the
    // stream stays the valid start of one JSON array and gives a parser no reason to stop.
    std::string chunk = "[" + std::string(64 * 1024 - 1, ' ');
    while (true) {
      ssize_t n = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      // The only way out of the loop: send() fails once the client has closed the connection.
      if (n <= 0) return;
      std::lock_guard lock(mutex_);
      // Counts what the socket accepted, which can be more than the client has read, because part
      // of it may still lie in the buffers.
      streamed_ += static_cast<size_t>(n);
      chunk[0] = ' ';
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  // Guards replies_, requests_ and streamed_, which the test and the server thread both use.
  std::mutex mutex_;
  std::deque<Canned> replies_;
  std::vector<Request> requests_;
  size_t streamed_ = 0;
};

class ReverseGeocode : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The server is a member and so already listening when SetUp() runs. GoogleTest builds a new
    // fixture for each test, which gives each one an empty queue and a port of its own.
    setenv(GEOCODE_URL_ENV, server.base_url().c_str(), 1);
  }
  void TearDown() override {
    unsetenv(GEOCODE_URL_ENV);
    AppFixture::TearDown();
  }

  int64_t add_photo(std::optional<double> lat, std::optional<double> lon) {
    auto guard = state->db.lock();
    EXPECT_TRUE(guard);
    Db& db = guard->db();
    // The counter gives every photo of a test its own path: "/p/1", "/p/2" and so on.
    int64_t id = testing_support::insert_photo_row(db, "/p/" + std::to_string(++photos_));
    auto stmt = db.prepare("UPDATE photos SET gps_lat = ?1, gps_lon = ?2 WHERE id = ?3");
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bind(1, lat).bind(2, lon).bind(3, id).run());
    return id;
  }

  // The photo has to exist, since the row is dereferenced unchecked. An empty optional therefore
  // means that the place is NULL, not that the row is missing.
  std::optional<std::string> stored_place(int64_t id) {
    auto guard = state->db.lock();
    auto stmt = guard->db().prepare("SELECT place FROM photos WHERE id = ?1");
    stmt->bind(1, id);
    return *query_row(*stmt, [](Stmt& s) { return s.optional_text(0); });
  }

  int64_t cache_rows() {
    auto guard = state->db.lock();
    auto stmt = guard->db().prepare("SELECT count(*) FROM geocode_cache");
    return *query_row(*stmt, [](Stmt& s) { return s.integer(0); });
  }

  // Makes no request; it only builds the command's argument, such as {"photoId":7}.
  std::string geocode(int64_t id) { return json{{"photoId", id}}.dump(); }

  StandInServer server;
  int photos_ = 0;
};

// Has a display_name too, so the tests show that the address parts are preferred to it.
const char* LYON =
    R"({"display_name":"long text","address":{"city":"Lyon","state":"Auvergne-Rhône-Alpes","country":"France"}})";

}  // namespace

// Three decimals, with halves going away from zero on both sides: -12.3445 becomes -12.345, not
// -12.344. EXPECT_EQ compares doubles exactly, so the result has to be the very double that the
// literal stands for.
TEST(GeocodeRounding, CellsOfCoordinates) {
  EXPECT_EQ(round_coord(48.1365), 48.137);
  EXPECT_EQ(round_coord(-12.3445), -12.345);
  EXPECT_EQ(round_coord(48.1234567), 48.123);
  EXPECT_EQ(round_coord(0.0005), 0.001);
  EXPECT_EQ(round_coord(-0.0005), -0.001);
}

// A fixed preference decides between the parts, not their order in the reply: town beats village
// even when it comes second, and state beats state_district. The display name serves only when the
// address yields nothing, and an "error" key, even a null one, rules out any place.
TEST(GeocodePlace, FromReply) {
  struct Case {
    const char* reply;
    std::optional<std::string> place;
  } cases[] = {
      {LYON, "Lyon, Auvergne-Rhône-Alpes, France"},
      {R"({"address":{"village":"V","town":"T"}})", "T"},
      {R"({"address":{"county":"C","hamlet":"H"}})", "H"},
      {R"({"address":{"state_district":"SD","country":"X"}})", "SD, X"},
      {R"({"address":{"state":"S","state_district":"SD"}})", "S"},
      {R"({"address":{"country":"France"}})", "France"},
      {R"({"address":{"city":"","country":"X"}})", ", X"},  // an empty string still counts
      {R"({"address":{"city":5,"town":"T"}})", "T"},        // other types count as absent
      {R"({"address":{"road":"R"},"display_name":"Full name"})", "Full name"},
      {R"({"address":{"road":"R"}})", std::nullopt},
      {R"({"display_name":"Only the name"})", "Only the name"},
      {R"({"display_name":7})", std::nullopt},
      {R"({"error":"Unable to geocode","address":{"city":"Lyon"}})", std::nullopt},
      {R"({"error":null})", std::nullopt},
      {R"(["Lyon"])", std::nullopt},
      {R"("Lyon")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(place_from_reply(json::parse(c.reply)), c.place) << c.reply;
}

TEST_F(ReverseGeocode, RequestsStoresAndServesTheCellFromCache) {
  auto first = add_photo(48.1365, -12.3445);
  // Both round to 48.137 and -12.345, though the coordinates differ.
  auto neighbour = add_photo(48.1368, -12.3449);  // same cell
  server.push(200, LYON);

  auto photo = json::parse(call_ok("reverse_geocode_photo", geocode(first)));
  EXPECT_EQ(photo["place"], "Lyon, Auvergne-Rhône-Alpes, France");
  EXPECT_EQ(photo["dirty"], false);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The service is asked with the photo's own coordinates; only the cache key is rounded, as the
  // row below shows.
  EXPECT_EQ(requests[0].target, "/reverse?format=jsonv2&lat=48.1365&lon=-12.3445&zoom=14&addressdetails=1");
  EXPECT_EQ(requests[0].headers["user-agent"], "Brackenfold/0.1 (desktop photo metadata app)");
  {
    auto guard = state->db.lock();
    auto stmt = guard->db().prepare("SELECT lat_round, lon_round, place FROM geocode_cache");
    ASSERT_TRUE(stmt->step().value());
    EXPECT_EQ(*stmt->real(0), 48.137);
    EXPECT_EQ(*stmt->real(1), -12.345);
    EXPECT_EQ(*stmt->text(2), "Lyon, Auvergne-Rhône-Alpes, France");
  }

  auto second = json::parse(call_ok("reverse_geocode_photo", geocode(neighbour)));
  EXPECT_EQ(second["place"], "Lyon, Auvergne-Rhône-Alpes, France");
  // Still one request, so the neighbour's place came from the cache row that the first photo left.
  EXPECT_EQ(server.requests().size(), 1u);
}

// An empty place in the cache records that the service was asked and had no name to give. Taken
// for a missing row, it would cause a new request every time.
TEST_F(ReverseGeocode, CachedEmptyPlaceIsAHit) {
  auto id = add_photo(10.0, 20.0);
  {
    auto guard = state->db.lock();
    ASSERT_TRUE(guard->db().exec("INSERT INTO geocode_cache VALUES (10.0, 20.0, '')"));
    // The flag is set beforehand so that the check below can tell "left alone" from "cleared".
    ASSERT_TRUE(guard->db().exec("UPDATE photos SET dirty = 1"));
  }
  auto photo = json::parse(call_ok("reverse_geocode_photo", geocode(id)));
  EXPECT_EQ(photo["place"], "");
  EXPECT_EQ(photo["dirty"], true);  // untouched
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ReverseGeocode, PhotosWithoutCoordinates) {
  // One coordinate is not enough: the photo counts as having none.
  auto no_lon = add_photo(48.0, std::nullopt);
  EXPECT_EQ(call_err("reverse_geocode_photo", geocode(no_lon)), "Photo has no GPS coordinates to geocode");
  EXPECT_EQ(call_err("reverse_geocode_photo", geocode(4242)), "Query returned no rows");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ReverseGeocode, FailedLookupsStoreNothing) {
  auto id = add_photo(1.5, 2.5);
  server.push(429, R"({"error":"slow down"})");
  EXPECT_EQ(call_err("reverse_geocode_photo", geocode(id)), "reverse geocoding failed: HTTP 429 Too Many Requests");
  server.push(200, "<html>not json</html>");
  auto parse = call_err("reverse_geocode_photo", geocode(id));
  // rfind() with position 0 tests for a prefix; the rest of the message is the parser's own
  // wording.
  EXPECT_EQ(parse.rfind("failed to parse geocoding response: ", 0), 0u) << parse;
  EXPECT_EQ(stored_place(id), std::nullopt);
  EXPECT_EQ(cache_rows(), 0);

  // A reply that names nothing is a success: the empty place is cached and stored.
  server.push(200, R"({"error":"Unable to geocode"})");
  EXPECT_EQ(json::parse(call_ok("reverse_geocode_photo", geocode(id)))["place"], "");
  // The count goes from 0 to 1 here, so of the three replies only the last was cached.
  EXPECT_EQ(cache_rows(), 1);
}

TEST_F(ReverseGeocode, FailedStatusesCarryTheirReasonPhrase) {
  auto id = add_photo(5.5, 6.5);
  struct Case {
    int status;
    const char* error;
  } cases[] = {
      {402, "reverse geocoding failed: HTTP 402 Payment Required"},
      {511, "reverse geocoding failed: HTTP 511 Network Authentication Required"},
      {599, "reverse geocoding failed: HTTP 599"},  // no standard phrase
  };
  // The same photo can be used each time because a failure leaves nothing in the cache, so every
  // call reaches the server and takes the status just queued.
  for (const auto& c : cases) {
    server.push(c.status, "{}");
    EXPECT_EQ(call_err("reverse_geocode_photo", geocode(id)), c.error);
  }
  EXPECT_EQ(stored_place(id), std::nullopt);
}

TEST_F(ReverseGeocode, TransportFailure) {
  auto id = add_photo(3.0, 4.0);
  // A port that was just free and has nobody listening.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding to port 0 reserves a free port and getsockname() reveals it. Once the socket is
  // closed, a connection to that port is refused.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  setenv(GEOCODE_URL_ENV, ("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port))).c_str(), 1);
  // Taken before the failing call, hence no later than the start of its request, so the spacing
  // measured from here cannot come out too short.
  auto before_failure = Clock::now();
  auto err = call_err("reverse_geocode_photo", geocode(id));
  EXPECT_EQ(err.rfind("reverse geocoding request failed: ", 0), 0u) << err;
  EXPECT_EQ(stored_place(id), std::nullopt);

  // The failed request still counts for the spacing of the next one.
  setenv(GEOCODE_URL_ENV, server.base_url().c_str(), 1);
  call_ok("reverse_geocode_photo", geocode(id));
  // The failed request went to the other port, so the server has seen the second one only.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_GE(server.requests()[0].received - before_failure, GEOCODE_MIN_INTERVAL);
}

TEST_F(ReverseGeocode, OutsideInputHasABound) {
  auto id = add_photo(7.5, 8.5);
  server.push_endless();
  EXPECT_EQ(call_err("reverse_geocode_photo", geocode(id)), "reverse geocoding failed: reply too large");
  // 16 MiB is deliberately loose, as the count includes bytes still in the socket buffers after
  // the client stopped reading.
  EXPECT_LT(server.streamed(), 16u << 20) << "the reply was read on past its cap";
  EXPECT_EQ(stored_place(id), std::nullopt);
  EXPECT_EQ(cache_rows(), 0);

  // A reply just within the cap is read; its long place text is cut at a character boundary.
  std::string city = "x";  // so that the cap falls inside a two-byte character
  while (city.size() < 5000) city += "é";
  // The city is 5001 bytes: one for "x" and two for each of 2500 "é". With 1,038,476 spaces of
  // padding the reply stays a little under 1 MiB.
  std::string reply = json{{"address", {{"city", city}}}, {"padding", std::string((1 << 20) - 10100, ' ')}}.dump();
  ASSERT_LE(reply.size(), GEOCODE_MAX_REPLY_BYTES);
  server.push(200, reply);
  auto place = json::parse(call_ok("reverse_geocode_photo", geocode(id)))["place"].get<std::string>();
  // Each "é" starts at an odd offset, so a cut at the even cap would split one. The text therefore
  // ends one byte earlier, after a whole character.
  EXPECT_EQ(place, city.substr(0, PLACE_MAX_BYTES - 1));
  EXPECT_EQ(stored_place(id), place);
  // One over the cap, declared by its length, is refused before its body is read.
  server.push(200, reply + std::string(GEOCODE_MAX_REPLY_BYTES - reply.size() + 1, ' '));
  // In another cell, because the first photo's cell is cached by now and would be answered without
  // a request.
  auto other = add_photo(17.5, 18.5);
  EXPECT_EQ(call_err("reverse_geocode_photo", geocode(other)), "reverse geocoding failed: reply too large");

  // A place stored before the cap existed is cut when it is used.
  {
    auto guard = state->db.lock();
    // The coordinates have one decimal and so equal their rounded values, which lets the lookup
    // below find this row.
    auto stmt = guard->db().prepare("INSERT INTO geocode_cache VALUES (27.5, 28.5, ?1)");
    ASSERT_TRUE(stmt->bind(1, std::string(300000, 'x')).run());
  }
  auto cached = add_photo(27.5, 28.5);
  // No reply is queued: a request would bring back "Nowhere", so the row of x's shows that the
  // cache was used. Characters of one byte can be cut exactly at the cap.
  EXPECT_EQ(json::parse(call_ok("reverse_geocode_photo", geocode(cached)))["place"], std::string(PLACE_MAX_BYTES, 'x'));
}

TEST_F(ReverseGeocode, RequestsStartAtLeastTheIntervalApart) {
  auto a = add_photo(30.0, 40.0);
  // A different cell from the first photo's, so the cache cannot answer and both calls have to
  // send a request.
  auto b = add_photo(31.0, 41.0);
  std::thread first([&] { call_ok("reverse_geocode_photo", geocode(a)); });
  // Lets the first request start before the second call is made, yet is short enough that the
  // second still has to wait for its turn.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  std::thread second([&] { call_ok("reverse_geocode_photo", geocode(b)); });
  first.join();
  second.join();
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  auto gap = requests[1].received - requests[0].received;
  // Starts are paced; arrival adds only loopback latency on top.
  EXPECT_GE(gap, std::chrono::milliseconds(1080)) << std::chrono::duration<double>(gap).count();
}
