/*
 * Runs a simulated payment operator in one process: three HTTPS endpoints for signed action
 * requests, a content server, an admin interface over plain HTTP, and bank, partner and bill
 * sites, with one store behind them. start() loads the keys, opens and seeds the store, builds the
 * operations, registers the routes, starts the servers and then writes the deployment file. An
 * action request passes through handleAction, where an injected fault may delay, replace or lose
 * its reply. Admin routes change the same faults, sessions and store while the endpoints run.
 * stop() wakes delayed replies before it stops the servers.
 */
#include "sim/sandbox/Sandbox.h"
#include "sim/sandbox/partners/PartnerSites.h"
#include "sim/sandbox/partners/BankPages.h"
#include "sim/sandbox/partners/BillSite.h"
#include "sim/sandbox/BillPictures.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/core/Condition.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/QrCode.h"
#include "sim/sandbox/SandboxCodes.h"
#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/SandboxFaults.h"
#include "sim/sandbox/SandboxKeys.h"
#include "sim/sandbox/LecturePages.h"
#include "sim/sandbox/SandboxMessage.h"
#include "sim/sandbox/SandboxOperations.h"
#include "sim/sandbox/SandboxRequestLog.h"
#include "sim/sandbox/cards/CardDecoders.h"
#include "sim/sandbox/cards/NewReaderFile.h"
#include "sim/sandbox/http/HttpServer.h"
#include "sim/sandbox/ops/FieldChecks.h"
#include "sim/sandbox/ops/Operation.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox {

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kActionPath = "/unifiedAction.do";
constexpr const char* kXmlType = "text/xml; charset=UTF-8";
constexpr const char* kJsonType = "application/json; charset=UTF-8";
// The till's orders (of SandboxStore::kTillMerchant): the partner id of their three-part codes,
// and the host of our payment links (the client finds it in its deployment file).
constexpr const char* kTillPartner = "2088000000000001";
constexpr const char* kPaymentHost = "pay.lumo.test";

// A 4 x 2 picture in the brand colour, served for every banner.
const unsigned char kBannerPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
                                    0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02,
                                    0x08, 0x02, 0x00, 0x00, 0x00, 0xF0, 0xCA, 0xEA, 0x34, 0x00, 0x00, 0x00,
                                    0x0F, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0x60, 0x98, 0xFC, 0x1F,
                                    0x81, 0x90, 0x39, 0x00, 0x9B, 0x72, 0x0C, 0x91, 0x45, 0x67, 0x65, 0x01,
                                    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

struct Banner {
  int id;
  const char* title;
};
constexpr Banner kBanners[] = {{1, "刷卡收款，安全便捷"}, {2, "手机充值，即时到账"}};

std::string urlOf(const std::string& scheme, const std::string& host, int port,
                  const std::string& path = "") {
  return scheme + "://" + host + ":" + std::to_string(port) + path;
}

}  // namespace

// The state behind Sandbox. Route handlers and operation callbacks hold plain pointers to this
// object, so it must stay at one address; the unique_ptr that owns it may move, the object may
// not. Members are destroyed in reverse order, which takes the servers and sites declared further
// down away before the operations and the store they use.
struct Sandbox::Impl {
  SandboxOptions options;
  std::string dataDir;
  std::string deploymentPath;
  std::string readerFilePath;
  SandboxKeys keys;
  sim::ReaderFile readerFile;
  CardDecoderRegistry cardDecoders = standardCardDecoders();
  std::unique_ptr<SandboxStore> store;
  FaultTable faults;
  std::unique_ptr<RequestLog> requestLog;
  std::unique_ptr<EventLog> events;
  std::unique_ptr<SandboxOperations> ops;
  // Guards `demo` and `seller`, which request threads change or callers read while the servers
  // run.
  std::mutex demoMutex;
  DemoUser demo;
  std::vector<BillPicture> billPictures;
  DemoUser seller;  // the mall's seeded seller, under demoMutex

  // The three share one handler; the index tells it, the fault table and the request log which
  // endpoint was called.
  std::array<std::unique_ptr<http::Server>, 3> endpoints;
  std::unique_ptr<http::Server> content;
  std::unique_ptr<http::Server> admin;
  std::unique_ptr<PartnerSites> partners;
  std::unique_ptr<BankPages> bank;
  std::unique_ptr<BillSite> bills;
  // Zero until start() has read back the port each server really listens on.
  std::array<int, 3> endpointPorts{0, 0, 0};
  int contentPort = 0;
  int adminPort = 0;

  // Guards `stopping` and `releases`, the two things a delayed reply waits for.
  std::mutex stopMutex;
  platform::Condition stopCond;
  bool stopping = false;
  bool stopped = false;

  // Wall time for stamps, expiry and seeding, replaceable through the options. Delay faults do not
  // use it: they count on the monotonic platform::Clock::now().
  platform::WallTime now() const { return options.now ? options.now() : platform::Clock::wallNow(); }
  // HTTPS like the operator's endpoints: its pages get the application's bridge and its requests
  // carry the user's session.
  std::string contentUrl() const { return urlOf("https", options.host, contentPort); }

  bool seed(std::string* error);
  // The mall's seller with a shop of goods, once (also into a database seeded before the mall).
  bool seedMall(std::string* error);
  // demo-user.json for `make run`: the demo password only while it still logs in.
  bool writeDemoFile();
  void passwordChanged(const std::string& mobile);
  void route();
  void handleAction(int endpoint, const http::Request& req, http::Response& res);
  bool adminAllowed(const http::Request& req, http::Response& res);
  // Waits for a delay fault counted from `arrived` (the request's arrival, so that the hold does
  // not depend on how soon this thread reaches the wait); false when the sandbox stops meanwhile.
  bool waitDelay(platform::MonoTime arrived, int64_t ms);
  // Replies held by a "delay" fault go at once when this moves (POST /admin/faults/release).
  uint64_t releases = 0;
};

namespace {

void abortReply(http::Response& res) {
  // Headers go out, then the connection closes before the announced body: the client sees a
  // broken transfer, not a reply.
  res.contentType = "text/xml";
  res.abortAfterHeaders = true;
}

void setContent(http::Response& res, std::string body, const char* type) {
  res.body = std::move(body);
  res.contentType = type;
}

}  // namespace

// The deadline is absolute: for a request that arrived at 1000 ms with a delay of 500, a thread
// that gets here at 1200 waits 300 ms more, until 1500. A release ends the wait early with true
// and the request goes on; a stop gives false.
bool Sandbox::Impl::waitDelay(platform::MonoTime arrived, int64_t ms) {
  std::unique_lock lock(stopMutex);
  // Remembers the count as it is now, so only a release made after this point ends the wait;
  // earlier ones have no effect on it.
  const uint64_t seen = releases;
  stopCond.waitUntil(lock, platform::addSaturated(arrived, platform::millis(ms)),
                     [this, seen] { return stopping || releases != seen; });
  // Read while the lock is still held, because stop() may set the flag at any moment.
  bool go = !stopping;
  lock.unlock();
  // Tells a test driving the virtual clock that this thread is busy no longer (the timed wait
  // alone does not wake it when it ends).
  stopCond.notifyAll();
  return go;
}

// Handles one action request in a fixed order: parse, log the masked fields, mark the named order
// as running, apply a fault, check the signature result and run the operation. Each way out adds
// exactly one entry to the request log, so a new early return must do so too.
void Sandbox::Impl::handleAction(int endpoint, const http::Request& req, http::Response& res) {
  const platform::MonoTime arrived = platform::Clock::now();
  RequestLogEntry log;
  LocalStamp stamp = localStamp(now(), options.utcOffsetSeconds);
  log.time = displayTime(stamp);
  log.endpoint = endpoint;

  std::string error;
  // A body that cannot be parsed does not end the request here. It goes on with an empty operation
  // name, can still meet a fault, and is otherwise answered with the malformed code.
  auto request = parseRequestBody(req.body, &error);
  if (request) {
    log.operation = request->operation;
    // Of the attributes only the phone and the token are logged, with an "@" in front so that a
    // field of the same name stays distinct. Values pass through maskField before they reach the
    // log.
    for (const auto& [name, value] : request->attributes)
      if (name == "phone" || name == "token") log.fields.emplace_back("@" + name, maskField(name, value));
    for (const auto& [name, value] : request->fields) log.fields.emplace_back(name, maskField(name, value));
  }

  // A request naming an order (a payment of it, above all) counts as running from its arrival to
  // its answer, delays included: meanwhile "EnquiryOrder" does not call the order unpaid. Only a
  // signed request of the order's own user, in a live session, counts: another user's request
  // naming the order (refused when it is handled) must not make its owner's enquiry say "paying".
  const bool signOk = request && verifySign(*request, keys.signKey);
  std::string runningOrder;
  // An enquiry is left out because it would otherwise count itself as the running request of the
  // order it asks about.
  if (signOk && request->operation != "EnquiryOrder") runningOrder = ops->ownOrderNamed(*request);
  if (!runningOrder.empty()) store->payments().requestStarted(runningOrder);
  // Ends the running mark on each of the returns below, faults included. It holds a reference to
  // `runningOrder`, which is declared earlier and so outlives it. An empty id means requestStarted
  // was not called, and nothing is ended.
  struct RunningEnd {
    PaymentStore& payments;
    const std::string& orderId;
    ~RunningEnd() {
      if (!orderId.empty()) payments.requestEnded(orderId);
    }
  } runningEnd{store->payments(), runningOrder};

  // These two faults are only noted now and acted on after the operation has run, so its effects
  // stay although the client gets no answer. NoReply, Unreadable, Http500 and SessionExpired
  // return before the operation, which is then not carried out. Delay waits and then goes on as
  // usual.
  bool dropReply = false;
  bool closeConnection = false;
  if (auto fault = faults.take(log.operation, endpoint)) {
    log.fault = faultKindName(fault->kind);
    switch (fault->kind) {
      case FaultKind::DropReply:
        dropReply = true;
        break;
      case FaultKind::CloseConnection:
        closeConnection = true;
        break;
      case FaultKind::NoReply:
        abortReply(res);
        requestLog->add(log);
        return;
      case FaultKind::Delay:
        // False means the sandbox is stopping: the transfer is broken off and the operation is not
        // run.
        if (!waitDelay(arrived, fault->delayMs)) {
          abortReply(res);
          requestLog->add(log);
          return;
        }
        break;
      case FaultKind::Unreadable:
        res.status = 200;
        // The transfer itself is complete with status 200, but the XML ends inside an attribute,
        // so it is the client's parser that fails.
        setContent(res, "<Zoral application=\"broken", kXmlType);
        requestLog->add(log);
        return;
      case FaultKind::Http500: {
        // The body is still a proper reply with code 0500, naming the operation if one was read.
        // The log notes "HTTP 500" instead, which sets it apart from an operation's own code.
        SandboxReply reply(log.operation.empty() ? "Unknown" : log.operation, "0500", "服务器内部错误");
        res.status = 500;
        setContent(res, reply.toXml(), kXmlType);
        log.respCode = "HTTP 500";
        requestLog->add(log);
        return;
      }
      case FaultKind::SessionExpired: {
        // The sessions of the phone are really dropped, so the fault does not end with this one
        // reply.
        if (request) store->accounts().dropSessions(request->attribute("phone"));
        // A fault with respCode "0001" answers "not logged in"; with another value or none it
        // answers "session expired".
        const auto& code = fault->respCode == "0001" ? codes::kNotLoggedIn : codes::kSessionExpired;
        SandboxReply reply(log.operation.empty() ? "Unknown" : log.operation, code.code, code.desc);
        setContent(res, reply.toXml(), kXmlType);
        log.respCode = code.code;
        requestLog->add(log);
        return;
      }
    }
  }

  // Exactly one of three branches fills this: malformed, bad signature, or the operation's own
  // reply. The operation is reached only with a signature that was verified above.
  std::optional<SandboxReply> reply;
  if (!request) {
    reply.emplace("Unknown", codes::kMalformed.code, codes::kMalformed.desc);
  } else {
    // Says that the signature was looked at, not that it was right; a wrong one shows in respCode.
    log.signChecked = true;
    if (!signOk)
      reply.emplace(request->operation, codes::kBadSign.code, codes::kBadSign.desc);
    else
      reply.emplace(ops->handle(*request, log));
  }
  // Set before the reply may be lost, so the log shows the result of an operation whose answer the
  // client never received.
  log.respCode = reply->respCode();
  if (closeConnection) {
    // Applied; the connection closes before any of the answer.
    res.closeSilently = true;
    requestLog->add(log);
    return;
  }
  if (dropReply) {
    // Applied; the answer is lost on the way.
    abortReply(res);
    requestLog->add(log);
    return;
  }
  res.status = 200;
  setContent(res, reply->toXml(), kXmlType);
  requestLog->add(log);
}

// Compares the x-admin-key header with the key in `keys`. On a mismatch it has already filled in
// the 403, so a route has only to return. Each /admin route calls it before it reads or changes
// anything, and a new one must do the same.
bool Sandbox::Impl::adminAllowed(const http::Request& req, http::Response& res) {
  if (constantTimeEquals(req.header("x-admin-key"), keys.adminKey)) return true;
  res.status = 403;
  setContent(res, "{\"error\":\"admin key required\"}", kJsonType);
  return false;
}

// Needs the store and the endpoint, content and admin servers to exist, and runs before those
// servers start. The ports are still 0 at that time, which is why the handlers call contentUrl()
// for each request instead of keeping a URL made here.
void Sandbox::Impl::route() {
  for (int i = 0; i < 3; ++i) {
    endpoints[i]->route("POST", kActionPath, [this, i](const http::Request& req, http::Response& res) {
      handleAction(i, req, res);
    });
  }

  content->route(
      "GET", "/newsManagePlatform/RQShowAgentInfo2App", [this](const http::Request&, http::Response& res) {
        std::string base = contentUrl();
        // "verState" and "hotLine" come from the database on each request, so a changed meta value
        // shows at once; seed() writes the first ones.
        json info = {{"verState", store->db().meta("agentVersion")},
                     {"fullName", "Lumo 演示运营中心"},
                     {"hotLine", store->db().meta("servicePhone")},
                     {"dwnAddr", base + "/download"},
                     {"webAddr", base + "/"}};
        json reply = {{"message", {{"resultCode", "0000"}, {"resultMsg", "成功"}}}, {"newsAgentInfo", info}};
        setContent(res, reply.dump(), kJsonType);
      });
  content->route("GET", "/newsManagePlatform/RQShowHomePic2App", [this](const http::Request& req,
                                                               http::Response& res) {
    std::string base = contentUrl();
    json pictures = json::array();
    // "linkPic" names the banner's page under /news/, not its image. The image is fetched from
    // showHomePic with the same id.
    for (const auto& b : kBanners) {
      pictures.push_back({{"id", b.id},
                          {"title", b.title},
                          {"linkPic", base + "/news/" + std::to_string(b.id)},
                          {"versionstatus", "1"},
                          {"appUser", req.param("appuser")}});
    }
    json reply = {{"message", {{"resultCode", "0000"}, {"resultMsg", "成功"}}}, {"newsPictures", pictures}};
    setContent(res, reply.dump(), kJsonType);
  });
  content->route("GET", "/newsManagePlatform/showHomePic", [this](const http::Request& req, http::Response& res) {
    std::string id = req.param("id");
    for (const auto& b : kBanners) {
      if (id == std::to_string(b.id)) {
        // The length has to be given because the PNG contains zero bytes, and a string built from
        // the pointer alone would end at the first of them.
        setContent(res, std::string(reinterpret_cast<const char*>(kBannerPng), sizeof kBannerPng),
                        "image/png");
        // The whole picture is set as usual and only the way it is sent changes: "length" and
        // "chunked" each choose a trickling mode, and other values leave a normal reply.
        if (options.slowHomePictures == "length") res.trickle = http::Response::Trickle::Length;
        if (options.slowHomePictures == "chunked") res.trickle = http::Response::Trickle::ChunkedEndless;
        return;
      }
    }
    res.status = 404;
  });
  content->routePrefix("GET", "/news/", [](const http::Request& req, http::Response& res) {
    // What follows the prefix must equal a banner's number exactly: /news/2 is found, while
    // /news/02 and /news/ end in 404.
    const std::string id = req.path.substr(std::string("/news/").size());
    for (const auto& b : kBanners) {
      if (id == std::to_string(b.id)) {
        setContent(res, std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") + b.title +
                            "</title></head><body><h1>" + b.title + "</h1></body></html>",
                        "text/html; charset=UTF-8");
        return;
      }
    }
    res.status = 404;
  });
  routeLecturePages(*content, store->points(),
                    std::string(reinterpret_cast<const char*>(kBannerPng), sizeof kBannerPng),
                    [this] { return localStamp(now(), options.utcOffsetSeconds).unixSeconds; });
  // The QR code a wallet order's "pic_url" names: the wallet's pay link of that order, for the
  // buyer's wallet to scan. Only orders the wallet knows have one.
  content->routePrefix("GET", "/wallet/qr/", [this](const http::Request& req, http::Response& res) {
    const std::string name = req.path.substr(std::string("/wallet/qr/").size());
    const std::string suffix = ".png";
    // Takes the order number out of the file name: "1234.png" gives "1234". A name without the
    // suffix, or ".png" alone, gives an empty id and ends in 404 like an unknown order.
    const std::string id =
        name.size() > suffix.size() && name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : "";
    if (!isDigits(id, 1, 32) || !store->wallets().order(id)) {
      res.status = 404;
      return;
    }
    // The code is drawn anew for each request, since the pay link contains the content server's
    // current URL. If either drawing or PNG encoding fails the answer is 500.
    auto picture = platform::media::QrCode::encode(walletPayLink(contentUrl(), id), 400);
    auto png = picture ? platform::media::encodePng(*picture) : std::nullopt;
    if (!png) {
      res.status = 500;
      return;
    }
    setContent(res, std::string(png->begin(), png->end()), "image/png");
  });
  // Goods pictures of the mall: "id" the goods (also one taken off sale, for old orders).
  content->route("GET", "/PicService/ebpic.do", [this](const http::Request& req, http::Response& res) {
    const std::string id = req.param("id");
    // The digit check comes first because std::stoll throws on text that is no number or is out of
    // range; twelve digits, at most 999999999999, fit into 64 bits.
    auto jpeg = isDigits(id, 1, 12) ? store->mall().picture(std::stoll(id)) : std::nullopt;
    if (!jpeg) {
      res.status = 404;
      return;
    }
    setContent(res, std::string(jpeg->begin(), jpeg->end()), "image/jpeg");
  });
  // The pictures of the hotels and their room types.
  content->routePrefix("GET", "/hotel/pic/", [](const http::Request& req, http::Response& res) {
    auto png = HotelStore::picturePng(req.path.substr(std::string("/hotel/pic/").size()));
    if (!png) {
      res.status = 404;
      return;
    }
    setContent(res, *png, "image/png");
  });
  content->route("GET", "/download", [](const http::Request&, http::Response& res) {
    setContent(res, 
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>下载</title></head>"
        "<body><h1>Lumo 客户端下载</h1></body></html>",
        "text/html; charset=UTF-8");
  });

  admin->route("GET", "/admin/status", [this](const http::Request& req, http::Response& res) {
    if (!adminAllowed(req, res)) return;
    json endpointsJson = json::array();
    // Uses the ports read back from the running servers, so the list can be called as it stands.
    for (int p : endpointPorts) endpointsJson.push_back(urlOf("https", options.host, p, kActionPath));
    json status = {{"endpoints", endpointsJson},
                   {"contentServer", contentUrl()},
                   {"deployment", deploymentPath},
                   {"dataDir", dataDir}};
    setContent(res, status.dump(), kJsonType);
  });
  admin->route("GET", "/admin/faults", [this](const http::Request& req, http::Response& res) {
    if (!adminAllowed(req, res)) return;
    setContent(res, FaultTable::toJson(faults.list()), kJsonType);
  });
  admin->route("POST", "/admin/faults", [this](const http::Request& req, http::Response& res) {
    if (!adminAllowed(req, res)) return;
    std::string error;
    // The whole body is parsed before anything is added, so a bad one changes nothing and gets a
    // 400 with the reason. A good one is answered with the complete table, not just the new
    // faults.
    auto parsed = FaultTable::parse(req.body, &error);
    if (!parsed) {
      res.status = 400;
      setContent(res, json{{"error", error}}.dump(), kJsonType);
      return;
    }
    for (const auto& f : *parsed) faults.add(f);
    events->write("故障注入: " + FaultTable::toJson(*parsed));
    setContent(res, FaultTable::toJson(faults.list()), kJsonType);
  });
  admin->route("POST", "/admin/faults/release", [this](const http::Request& req, http::Response& res) {
    if (!adminAllowed(req, res)) return;
    {
      // The counter moves under the same mutex the waiters hold while they test it; otherwise a
      // waiter could test the old value, go to sleep and miss the notification.
      std::lock_guard lock(stopMutex);
      ++releases;
    }
    stopCond.notifyAll();
    setContent(res, "{}", kJsonType);
  });
  admin->route("DELETE", "/admin/faults", [this](const http::Request& req, http::Response& res) {
    if (!adminAllowed(req, res)) return;
    // Empties the table only. A reply already held by a delay goes on waiting, because waitDelay
    // watches `releases` and `stopping`, not the table.
    faults.clear();
    setContent(res, "[]", kJsonType);
  });
  admin->route("POST", "/admin/sessions/expire", [this](const http::Request& req, http::Response& res) {
    if (!adminAllowed(req, res)) return;
    std::string mobile = req.param("mobileNo");
    int64_t nowSeconds = localStamp(now(), options.utcOffsetSeconds).unixSeconds;
    // Passes a time one second beyond the idle limit: with a limit of 600 and a present time of
    // 10000 it is 9399, which is 601 seconds ago.
    store->accounts().ageSessions(mobile, nowSeconds - options.sessionIdleSeconds - 1);
    setContent(res, "{}", kJsonType);
  });
  // The buyer's side of the outside wallet, for the simulated buyer wallet: a one-time pay code,
  // and paying a wallet order (the order number its QR code links to).
  admin->route("POST", "/admin/wallet/code", [this](const http::Request& req, http::Response& res) {
    if (!adminAllowed(req, res)) return;
    std::string buyer = req.param("buyer");
    if (buyer.empty()) buyer = WalletStore::kDemoBuyer;
    const int64_t nowSeconds = localStamp(now(), options.utcOffsetSeconds).unixSeconds;
    // The store gets an absolute expiry time, while the answer reports the lifetime in seconds.
    auto code = store->wallets().issueCode(buyer, nowSeconds + walletCodeLifetimeSeconds());
    if (!code) {
      res.status = 404;
      setContent(res, json{{"error", "no such wallet"}}.dump(), kJsonType);
      return;
    }
    setContent(res, json{{"code", *code}, {"expiresIn", walletCodeLifetimeSeconds()}}.dump(), kJsonType);
  });
  admin->route("POST", "/admin/wallet/pay", [this](const http::Request& req, http::Response& res) {
    if (!adminAllowed(req, res)) return;
    std::string buyer = req.param("buyer");
    if (buyer.empty()) buyer = WalletStore::kDemoBuyer;
    // One stamp supplies seconds, date and time, so the three agree even if the clock moves on
    // during the payment.
    const LocalStamp stamp = localStamp(now(), options.utcOffsetSeconds);
    const WalletPay outcome =
        store->wallets().payOrder(req.param("outTradeNo"), buyer, stamp.unixSeconds, stamp.date, stamp.time);
    // Indexed by the number of the WalletPay value, so the texts must follow the order of that
    // enum, and a new value there needs a text here.
    static const char* const kOutcomes[] = {"paid", "no order", "already paid", "bad code",
                                            "insufficient", "no wallet", "failed"};
    if (outcome != WalletPay::Paid) res.status = 409;
    setContent(res, json{{"result", kOutcomes[static_cast<int>(outcome)]}}.dump(), kJsonType);
  });
  // A merchant's order made for a user at the till: the user pays it by its number ("EnquiryOrder")
  // or by one of its codes (the three-part code, the payment link of our payment host).
  admin->route("POST", "/admin/orders", [this](const http::Request& req, http::Response& res) {
    if (!adminAllowed(req, res)) return;
    const std::string mobile = req.param("mobileNo");
    auto amount = parseAmount(req.param("amount"));
    // One 400 covers an unreadable amount, zero, a negative amount and an unregistered number.
    // Nothing has been stored at this point.
    if (!amount || *amount <= 0 || !store->accounts().user(mobile)) {
      res.status = 400;
      setContent(res, json{{"error", "a registered mobileNo and a positive amount in fen are needed"}}.dump(),
                 kJsonType);
      return;
    }
    const LocalStamp stamp = localStamp(now(), options.utcOffsetSeconds);
    OrderRecord o;
    // The number is asked for with the local date and time joined into one string, from the same
    // stamp that dates the order below.
    o.orderId = store->payments().nextOrderId(stamp.date + stamp.time);
    o.mobile = mobile;
    o.merchantId = SandboxStore::kTillMerchant;
    o.productId = "0000000000";
    // Both amounts start equal, so the user is asked for the full price.
    o.orderAmount = o.realAmount = *amount;
    o.orderDesc = "商户订单";
    if (!store->payments().createOrder(o, stamp.unixSeconds)) {
      res.status = 500;
      setContent(res, json{{"error", "the order was not made"}}.dump(), kJsonType);
      return;
    }
    // The amount stays in fen in all the places below: 12.50 yuan is 1250, which makes the code
    // 2088000000000001#<order>#1250 and puts total_fee=1250 into the link.
    const std::string fen = std::to_string(*amount);
    setContent(res,
               json{{"orderId", o.orderId},
                    {"amount", fen},
                    {"payCode", std::string(kTillPartner) + "#" + o.orderId + "#" + fen},
                    {"payUrl", std::string("https://") + kPaymentHost + "/pay?product_id=0000000000&total_fee=" + fen +
                                   "&out_trade_no=" + o.orderId}}
                   .dump(),
               kJsonType);
  });
  // The reviewer: approves or rejects (with a remark) a user's pending identity pictures, or
  // certifies a senior certification applied for.
  admin->route("POST", "/admin/review", [this](const http::Request& req, http::Response& res) {
    if (!adminAllowed(req, res)) return;
    const std::string decision = req.param("decision");
    const std::string remark = req.param("remark");
    // Only a starting value: either valid decision replaces it, and an unknown decision returns
    // before it is read.
    ReviewOutcome outcome = ReviewOutcome::NoUser;
    if (decision == "approve" || decision == "reject")
      outcome = store->identity().review(req.param("mobileNo"), decision == "approve", remark);
    else if (decision == "certify")
      outcome = store->identity().certifyVip(req.param("mobileNo"));
    else {
      res.status = 400;
      setContent(res, json{{"error", "decision is approve, reject or certify"}}.dump(), kJsonType);
      return;
    }
    // Indexed by ReviewOutcome, so the order must match that enum, as with the wallet texts above.
    // Anything but Done is answered with 409.
    static const char* const kReviewOutcomes[] = {"done", "nothing pending", "no such user"};
    if (outcome != ReviewOutcome::Done) res.status = 409;
    setContent(res, json{{"result", kReviewOutcomes[static_cast<int>(outcome)]}}.dump(), kJsonType);
  });
  admin->route("GET", "/admin/requests", [this](const http::Request& req, http::Response& res) {
    if (!adminAllowed(req, res)) return;
    json out = json::array();
    for (const auto& e : requestLog->entries()) {
      json fields = json::object();
      // The pairs become one JSON object, so when a request repeats a field name the last value is
      // the one shown. Attributes keep their "@" and do not collide with fields.
      for (const auto& [name, value] : e.fields) fields[name] = value;
      out.push_back({{"time", e.time},
                     {"endpoint", e.endpoint},
                     {"operation", e.operation},
                     {"respCode", e.respCode},
                     {"fault", e.fault},
                     {"signChecked", e.signChecked},
                     {"timeChecked", e.timeChecked},
                     {"sessionChecked", e.sessionChecked},
                     {"blocksOpened", e.blocksOpened},
                     {"fields", fields}});
    }
    setContent(res, out.dump(), kJsonType);
  });
}

// Takes demoMutex itself. That mutex is not recursive, so a caller holding it would lock itself
// out.
bool Sandbox::Impl::writeDemoFile() {
  std::lock_guard lock(demoMutex);
  return files::writeAtomic(files::join(dataDir, "demo-user.json"),
                            json{{"mobileNo", demo.mobileNo}, {"password", demo.password}}.dump() + "\n");
}

// Called by the operations through OperationSettings for any user, on a request's thread. It
// matters only for the demo user while a password is still offered: the password is emptied in
// memory and then in the file, and the number stays.
void Sandbox::Impl::passwordChanged(const std::string& mobile) {
  {
    // The lock ends with this block because writeDemoFile() takes it again.
    std::lock_guard lock(demoMutex);
    if (mobile != demo.mobileNo || demo.password.empty()) return;
    demo.password.clear();
  }
  writeDemoFile();
  events->write("演示用户已修改登录密码");
}

// Fills a new database with the demo user, trades, points, notices and help texts, or on a later
// start only restores the demo login from its file. `demo` is set without the lock because no
// server runs yet, and because writeDemoFile() locks by itself.
bool Sandbox::Impl::seed(std::string* error) {
  const std::string demoFile = files::join(dataDir, "demo-user.json");
  if (store->db().meta("seeded") == "1") {
    auto text = files::read(demoFile);
    // Parsing without exceptions turns a damaged file into a value that is no object. It is then
    // treated like a missing file: the configured number and no password.
    json j = text ? json::parse(*text, nullptr, false) : json();
    if (j.is_object() && j.value("mobileNo", "").size() > 0) {
      demo.mobileNo = j.value("mobileNo", "");
      demo.password = j.value("password", "");
    } else {
      demo.mobileNo = options.demoMobile;
    }
    // A password changed in an earlier run (or the file of another database) is not offered.
    if (!demo.password.empty() && !store->accounts().checkPassword(demo.mobileNo, demo.password)) {
      demo.password.clear();
      if (!writeDemoFile()) {
        if (error) *error = "cannot write " + demoFile;
        return false;
      }
    }
    return true;
  }
  LocalStamp s = localStamp(now(), options.utcOffsetSeconds);
  demo.mobileNo = options.demoMobile;
  // Without a configured password a new one of two letters and six digits is made up;
  // demo-user.json is where it can be read.
  demo.password =
      options.demoPassword.empty() ? randomUpperLetters(2) + randomDigits(6) : options.demoPassword;

  UserRecord u;
  u.mobile = demo.mobileNo;
  u.userName = "演示用户";
  u.realName = "林演示";
  u.certType = "01";
  u.certPid = "11010519900101007X";
  u.email = "demo@lumo.test";
  u.userType = "00";
  u.authenFlag = "3";
  u.vipLevel = "1";
  u.vipCert = "0";
  u.userIdentify = "LU" + s.date + "00000001";
  // Amounts are in fen: 1000000 is 10000.00 yuan. The account notice below names that sum in its
  // text, so change the two together.
  const Balance opening{1000000, 500000};
  // createUser is reached only when the number is free, so an account already in the database is
  // kept as it is.
  if (!store->accounts().user(u.mobile) && !store->accounts().createUser(u, demo.password, options.passwordIterations, opening)) {
    if (error) *error = "cannot seed the demo user";
    return false;
  }
  // Runs from the oldest day to the newest, one trade a day: with 3 the trades lie three, two and
  // one days back and amount to 300, 200 and 100 fen. Zero adds none.
  for (int i = options.historyTrades; i >= 1; --i) {
    const LocalStamp day = localStamp(now() - std::chrono::hours(24) * i, options.utcOffsetSeconds);
    TradeRecord earlier;
    earlier.transName = "刷卡收款";
    earlier.status = "交易成功";
    earlier.payTag = 0;
    earlier.amount = 100 * i;  // ￥1.00 for the newest of them, ￥2.00 for the one before …
    earlier.balance = opening.available;
    earlier.localDate = day.date;
    earlier.localTime = day.time;
    earlier.account = "622260*********5678";
    earlier.payType = "刷卡支付";
    earlier.mobile2 = u.mobile;
    earlier.account2 = u.mobile;
    store->payments().addTrade(u.mobile, earlier);
  }
  // Explains the opening balance in the history: the amount topped up equals the balance after it.
  // It comes after the loop because it carries today's date.
  TradeRecord topUp;
  topUp.transName = "账户充值";
  topUp.status = "交易成功";
  topUp.payTag = 0;
  topUp.amount = opening.available;
  topUp.balance = opening.available;
  topUp.localDate = s.date;
  topUp.localTime = s.time;
  topUp.account = "银行卡";
  topUp.payType = "快捷充值";
  topUp.mobile2 = u.mobile;
  topUp.account2 = u.mobile;
  store->payments().addTrade(u.mobile, topUp);
  // Points of every kind the history shows: the welcome bonus, earned and deducted consumption
  // points.
  store->points().score(u.mobile, s.date, s.time);
  // Both point counts are positive; the last argument tells earning (true) from deducting (false).
  store->points().addMove(u.mobile, {"刷卡消费积分", "11", 12000, 0, s.date, s.time, "2"}, true);
  store->points().addMove(u.mobile, {"退货扣减积分", "10", 2000, 0, s.date, s.time, "2"}, false);
  store->info().addNotice(
      {"00000001", "1", "", "系统公告", "欢迎使用 Lumo 演示环境，所有交易均为模拟。", s.date + s.time});
  store->info().addNotice(
      {"00000002", "2", u.mobile, "账户通知", "您的账户已开通，演示余额 10000.00 元。", s.date + s.time});
  store->info().setHelpText("login", "请输入注册时使用的手机号码和登录密码。");
  // The doubled backslashes put the characters \r\n into the text as written, not a real line
  // break.
  store->info().setHelpText("payment",
                     "刷卡支付请先连接读卡器，按提示刷卡或插卡并输入密码。\\r\\n账户支付需要短信验证码。");
  store->info().setHelpText("withdraw", "提现资金将在一个工作日内到账。");
  // The help buttons of the payment forms, points, gift packets and train tickets.
  for (const auto& [key, text] : std::initializer_list<std::pair<const char*, const char*>>{
           {"credit_pay",
            "当面付款：输入两次收款人手机号和金额，选择付款用途后刷卡支付，款项进入收款人账户。"},
           {"mobile_pay",
            "手机号付款：输入两次收款人手机号和金额，用账户余额支付，需要登录密码和短信验证码。"},
           {"alipay", "支付宝充值：输入支付宝账户和充值金额后刷卡支付，一般即时到账。"},
           {"receipt", "大额收款：适用于单笔金额较大的收款，输入金额后刷卡，资金进入您的账户。"},
           {"orderid_pay", "订单号付款：输入商户提供的订单号，核对订单金额后支付。"},
           {"jifen", "积分：刷卡消费可获得积分，退货将扣减相应积分；积分明细按时间列出。"},
           {"RedEnvelope",
            "红包：输入两次对方手机号和金额，挑选礼包图片和祝福语后支付；对方打开礼包后到账。"},
           {"train", "火车票：选择出发站、到达站和日期后查询车次，可预订今天起18天内的车票。"}})
    store->info().setHelpText(key, text);
  store->info().setHelpText("MobileDrawings.DrawingInfo",
                            "提款借记卡须为本人名下的银行借记卡；左滑可删除银行卡，点击银行卡开始提现。");
  store->info().setHelpText("credit_refund", "信用卡还款：选择已保存的信用卡或新增信用卡，输入还款金额后刷卡支付。");
  store->info().setHelpText("CreditCardPayment.PaymentInfo",
                            "左滑或点击“编辑”可删除信用卡；点击信用卡开始还款。实时还款即时到账，普通还款一至三个工作日到账。");
  store->info().setHelpText("CardManage.CardList",
                            "点击卡片右侧箭头查看操作：余额查询、合并到预付卡账户或解绑。新增预付卡需输入卡号和卡密码。");
  store->info().setHelpText("mobile", "手机充值：输入两次充值号码，选择充值金额，可用账户余额或刷卡支付。");
  store->info().setHelpText("gameCharge", "游戏点卡：先选游戏类别和游戏，再输入两次游戏账号和充值数量后支付。");
  store->info().setHelpText("flowRechange", "流量充值：选择流量包，输入手机号码并确认后支付；已购流量见“充值记录”。");
  store->info().setHelpText("SeniorCer",
                            "高级认证：实名认证通过后，刷本人信用卡获取卡号并提交，系统将自动审核。");
  store->info().setHelpText("credit_helper",
                            "选择银行后可发送该行的短信服务或拨打客服电话；短信由本机发送，按运营商标准收费。");
  // Gift cards and e-vouchers, by the help key of each kind and merchant.
  for (const auto& [key, text] : std::initializer_list<std::pair<const char*, const char*>>{
           {"jdCard", "京东E卡：可在京东商城购物时使用，卡号和密码购买后即可在购卡记录中查看。"},
           {"suningCard", "苏宁电子礼品卡：可在苏宁易购使用，有效期三年。"},
           {"CtripWindTook", "携程礼品卡：任我行可用于机票、酒店等预订，任我游可用于旅游度假产品。"},
           {"gomeCard", "国美礼品卡（红券）：可在国美在线购物时抵扣。"},
           {"yhdCard", "1号店礼品卡：可在1号店购物时使用。"},
           {"womaiCard", "中粮我买卡：可在中粮我买网购物时使用。"},
           {"vipCard", "唯品会礼品卡：可在唯品会购物时使用。"},
           {"TmCoupons", "天猫购物券：购买后在订单列表中查看卡号和密码。"}})
    store->info().setHelpText(key, text);
  // Traffic fines and utility bills.
  store->info().setHelpText("jiaofa", "交罚办理：选择违章城市，按该城市要求输入车牌号、车架号和发动机号的后几位及车辆所有人，查询后点击违章记录缴纳罚款。");
  store->info().setHelpText("gongjiao", "公共缴费：选择缴费类型和收费机构，点击账单条码扫描纸质账单上的条形码，核对金额和账期后刷卡缴费。");
  store->db().setMeta("helpVersion", "1.0.0");
  // The content server hands this out as "hotLine" and the agentVersion below as "verState".
  store->db().setMeta("servicePhone", "400-000-0000");
  store->db().setMeta("agentVersion", "1.0.0");
  store->info().addClientVersion({"1.0.0", "n", "/download", {"首个演示版本"}}, s.unixSeconds);
  // The file is written before the "seeded" mark, so a failure here leaves the database unmarked
  // and the next start takes the seeding path again.
  if (!writeDemoFile()) {
    if (error) *error = "cannot write " + demoFile;
    return false;
  }
  store->db().setMeta("seeded", "1");
  return true;
}

// Has a mark of its own, "mallSeeded", apart from the one seed() sets. It must run after seed(),
// whose demo password it may reuse, and it holds demoMutex to the end, so it must not call
// writeDemoFile().
bool Sandbox::Impl::seedMall(std::string* error) {
  const std::string sellerFile = files::join(dataDir, "mall-seller.json");
  std::lock_guard lock(demoMutex);
  if (store->db().meta("mallSeeded") == "1") {
    auto text = files::read(sellerFile);
    json j = text ? json::parse(*text, nullptr, false) : json();
    // A missing or damaged file leaves the configured number and no password.
    seller.mobileNo = j.is_object() ? j.value("mobileNo", options.mallSellerMobile) : options.mallSellerMobile;
    seller.password = j.is_object() ? j.value("password", "") : "";
    // A password that no longer logs in is not offered. Here only the copy in memory is emptied;
    // the file is left alone and checked again at the next start.
    if (!seller.password.empty() && !store->accounts().checkPassword(seller.mobileNo, seller.password))
      seller.password.clear();
    return true;
  }
  LocalStamp s = localStamp(now(), options.utcOffsetSeconds);
  seller.mobileNo = options.mallSellerMobile;
  // The configured password comes first, then the demo user's if it is known, then a random one.
  // After the demo user has changed the password `demo.password` is empty, so the last case
  // applies.
  seller.password = !options.demoPassword.empty() ? options.demoPassword
                    : !demo.password.empty()      ? demo.password
                                                  : randomUpperLetters(2) + randomDigits(6);
  if (!store->accounts().user(seller.mobileNo)) {
    UserRecord u;
    u.mobile = seller.mobileNo;
    u.userName = "商城卖家";
    u.realName = "周小铺";
    u.certType = "01";
    u.certPid = "310104198511204561";
    u.email = "seller@lumo.test";
    u.authenFlag = "3";
    u.userIdentify = "LU" + s.date + "00000002";
    if (!store->accounts().createUser(u, seller.password, options.passwordIterations, Balance{})) {
      if (error) *error = "cannot seed the mall seller";
      return false;
    }
  } else if (!store->accounts().checkPassword(seller.mobileNo, seller.password)) {
    // The seller's number already belongs to an account with another password. That account is
    // kept, and the password is left empty rather than given out wrong.
    seller.password.clear();
  }
  const Shop shop = store->mall().ownShop(seller.mobileNo, "周记小铺");
  struct SeedGoods {
    const char* name;
    int type;
    int64_t priceFen;
    const char* descri;
    platform::media::Rgba colour;
  };
  // Prices are in fen: 1999 is 19.99 yuan and 2550 is 25.50.
  const SeedGoods seeds[] = {{"手工香皂", 1, 1999, "天然植物油手工制作，100克", {230, 200, 120, 255}},
                             {"竹编收纳筐", 3, 2550, "手工竹编，直径30厘米", {120, 170, 90, 255}}};
  for (const auto& g : seeds) {
    // No image files are needed: the picture is a plain 200 by 200 square in the goods' colour,
    // encoded as JPEG because the /PicService/ebpic.do route serves goods pictures under that
    // type.
    auto bitmap = platform::media::Bitmap::filled(200, 200, g.colour);
    auto jpeg = bitmap ? platform::media::encodeJpeg(*bitmap, 0.9) : std::nullopt;
    if (!jpeg || !store->mall().addGoods({0, shop.id, g.name, g.type, g.priceFen, g.descri}, *jpeg)) {
      if (error) *error = "cannot seed the mall's goods";
      return false;
    }
  }
  if (!files::writeAtomic(sellerFile,
                          json{{"mobileNo", seller.mobileNo}, {"password", seller.password}}.dump() + "\n")) {
    if (error) *error = "cannot write " + sellerFile;
    return false;
  }
  // Comes last, after the goods and the file, so that only a complete mall is marked.
  store->db().setMeta("mallSeeded", "1");
  return true;
}

// A variable that is set but empty counts as unset. With only HOME=/home/demo the result is
// /home/demo/.local/share/lumo-sandbox; with neither variable it lies below the current directory.
std::string Sandbox::defaultDataDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return files::join(xdg, "lumo-sandbox");
  const char* home = std::getenv("HOME");
  return files::join(files::join(home && *home ? home : ".", ".local/share"), "lumo-sandbox");
}

// Builds the sandbox step by step in an order the later steps depend on. The first failure gives
// null with the reason in `error`, and what was built until then is destroyed.
std::unique_ptr<Sandbox> Sandbox::start(const SandboxOptions& options, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<Sandbox> {
    if (error) *error = why;
    return nullptr;
  };
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->dataDir = options.dataDir.empty() ? defaultDataDir() : options.dataDir;
  impl->deploymentPath = files::join(impl->dataDir, "deployment.json");
  if (!files::ensureDir(impl->dataDir)) return fail("cannot create " + impl->dataDir);
  // A deployment file of an earlier run names ports that are gone.
  ::unlink(impl->deploymentPath.c_str());

  std::string why;
  auto keys = SandboxKeys::loadOrCreate(impl->dataDir, &why);
  if (!keys) return fail(why);
  impl->keys = *keys;
  // Made absolute because the path goes into the deployment file, whose reader may run in another
  // working directory.
  impl->readerFilePath = files::join(fs::absolute(impl->dataDir).string(), "readers.json");
  auto readerFile = loadOrCreateReaderFile(impl->readerFilePath, &why);
  if (!readerFile) return fail(why);
  impl->readerFile = std::move(*readerFile);
  impl->store = SandboxStore::open(files::join(impl->dataDir, "sandbox.db"), &why);
  if (!impl->store) return fail("database: " + why);
  if (!impl->store->travel().setIdentityKey(impl->keys.identityKey)) return fail("identity.key is not a 32-byte key");
  impl->requestLog = std::make_unique<RequestLog>(files::join(impl->dataDir, "requests.log"));
  impl->events = std::make_unique<EventLog>(files::join(impl->dataDir, "sandbox.log"), options.console);
  // The `||` stops at the first failure and keeps the order: seedMall() reads the demo password
  // that seed() sets.
  if (!impl->seed(&why) || !impl->seedMall(&why)) return fail(why);
  for (const auto& [id, bankName] : options.extraBanks)
    if (!impl->store->withdrawals().addBank(id, bankName)) return fail("cannot add the bank " + id);
  // The utility bills of this month and the month before, their bar codes drawn as pictures.
  if (!drawBillPictures(impl->store->bills(), impl->dataDir,
                        localStamp(impl->now(), options.utcOffsetSeconds).date.substr(0, 6), &impl->billPictures, &why))
    return fail(why);

  OperationSettings settings;
  settings.passwordIterations = options.passwordIterations;
  settings.timeSkewSeconds = options.timeSkewSeconds;
  settings.sessionIdleSeconds = options.sessionIdleSeconds;
  settings.smsLifetimeSeconds = options.smsLifetimeSeconds;
  settings.fixedSmsCode = options.smsCode;
  settings.pageSize = options.pageSize;
  settings.trainOrderLifetimeSeconds = options.trainOrderLifetimeSeconds;
  settings.smsThrottle = {options.smsIntervalSeconds, options.smsPerHour};
  settings.lockOut = {options.lockOutFailures, options.lockOutSeconds};
  // These are pointers into the Impl, not copies, so a settings object is usable only as long as
  // the Impl lives.
  settings.readerFile = &impl->readerFile;
  settings.cardDecoders = &impl->cardDecoders;
  settings.utcOffsetSeconds = options.utcOffsetSeconds;
  // The callbacks below keep this plain pointer. It stays good when the unique_ptr is moved into
  // the Sandbox, since that moves the ownership and not the object.
  Impl* raw = impl.get();
  settings.now = [raw] { return raw->now(); };
  settings.smsSink = [raw](const std::string& mobile, const std::string& purpose, const std::string& code) {
    raw->events->write("短信验证码 " + mobile + " (" + purpose + "): " + code);
  };
  settings.contentServer = [raw] { return raw->contentUrl(); };
  settings.passwordChanged = [raw](const std::string& mobile) { raw->passwordChanged(mobile); };
  settings.bankPage = [raw](const std::string& orderId, const std::string& mobile, int64_t amountFen) {
    // The operations are built before the bank pages, hence the test; without them the page
    // address is an empty string.
    return raw->bank ? raw->bank->pageFor(orderId, mobile, amountFen) : std::string();
  };
  // Three kinds of result: no value when the merchant is not a partner, -1 when it is one but the
  // order is not known or the partner sites are not up yet, and otherwise the amount in fen. The
  // sites are created after the endpoints start, so a null `partners` can occur.
  settings.partnerOrderAmount = [raw](const std::string& merchantId,
                                      const std::string& orderNo) -> std::optional<int64_t> {
    if (!PartnerSites::isPartnerMerchant(merchantId)) return std::nullopt;
    return raw->partners ? raw->partners->orderAmountFen(merchantId, orderNo).value_or(-1) : -1;
  };
  impl->ops = std::make_unique<SandboxOperations>(*impl->store, impl->keys, settings);
  // The handler keeps its own copy of `settings`, because the local one is gone when start()
  // returns while payments on the bank's pages go on.
  impl->bank = std::make_unique<BankPages>(
      [raw, settings](const std::string& orderId, const std::string& mobile, const std::string& pan,
                      const std::string& password) {
        return chargeOnBankPage(*raw->store, raw->keys, settings, orderId, mobile, pan, password);
      });

  // The limits and host that all the servers share. No certificate is set here: callers add one
  // for HTTPS, and the admin server, which goes without, speaks plain HTTP.
  auto serverOptions = [&](int port) {
    http::ServerOptions o;
    o.host = options.host;
    o.port = port;
    o.maxBody = options.maxBodyBytes;
    o.headDeadlineMs = options.headDeadlineMs;
    o.bodyDeadlineMs = options.bodyDeadlineMs;
    o.maxConnections = options.maxConnections;
    o.maxConnectionsPerClient = options.maxConnectionsPerClient;
    o.idleTimeoutMs = options.idleTimeoutMs;
    return o;
  };
  for (int i = 0; i < 3; ++i) {
    auto o = serverOptions(options.endpointPorts[i]);
    o.certFile = impl->keys.serverCertFile;
    o.keyFile = impl->keys.serverKeyFile;
    impl->endpoints[i] = std::make_unique<http::Server>(o);
  }
  {
    auto o = serverOptions(options.contentPort);
    o.certFile = impl->keys.serverCertFile;
    o.keyFile = impl->keys.serverKeyFile;
    impl->content = std::make_unique<http::Server>(o);
  }
  impl->admin = std::make_unique<http::Server>(serverOptions(options.adminPort));
  // Comes after the servers are created, because it registers on them, and before they start, so
  // no request meets a server without its routes.
  impl->route();
  {
    // The bank's payment pages: an origin of their own, ready before the first request.
    auto o = serverOptions(0);
    o.certFile = impl->keys.serverCertFile;
    o.keyFile = impl->keys.serverKeyFile;
    if (!impl->bank->start(o, &why)) return fail("bank pages: " + why);
  }
  for (int i = 0; i < 3; ++i) {
    if (!impl->endpoints[i]->start(&why)) return fail("endpoint: " + why);
    // Read back rather than copied from the options, because a configured port of 0 is replaced by
    // one the system picks.
    impl->endpointPorts[i] = impl->endpoints[i]->port();
  }
  if (!impl->content->start(&why)) return fail("content server: " + why);
  impl->contentPort = impl->content->port();
  if (!impl->admin->start(&why)) return fail("admin: " + why);
  impl->adminPort = impl->admin->port();
  // Where the terminal's simulated people (a buyer's wallet, a merchant's till) find the admin
  // interface; its key stays in admin.key.
  if (!files::writeAtomic(files::join(impl->dataDir, "admin.json"),
                          json{{"url", urlOf("http", options.host, impl->adminPort)}}.dump() + "\n"))
    return fail("cannot write admin.json");
  // A secret given in the options wins over the one kept with the keys. The sites get the same
  // clock as the operations, so a replaced clock governs both.
  impl->partners = std::make_unique<PartnerSites>(
      impl->store->db(), options.partnerSalt,
      options.partnerSecret.empty() ? impl->keys.partnerSecret : options.partnerSecret, settings.now);
  // The tables are brought up before the sites start, so that no page is served without them; the
  // bill site below keeps the same order.
  if (!impl->partners->migrate(&why)) return fail("partner sites: " + why);
  {
    // One set of options serves both sites, yet with port 0 each gets a port of its own.
    auto o = serverOptions(0);
    o.certFile = impl->keys.serverCertFile;
    o.keyFile = impl->keys.serverKeyFile;
    if (!impl->partners->start(o, &why)) return fail("partner sites: " + why);
    impl->bills = std::make_unique<BillSite>(impl->store->db());
    if (!impl->bills->migrate(&why) || !impl->bills->start(o, &why)) return fail("bill site: " + why);
  }

  // From here `impl` is empty and the state is reached through the Sandbox. A failure after this
  // line also runs its destructor, which stops the servers.
  std::unique_ptr<Sandbox> sandbox(new Sandbox(std::move(impl)));
  // Filled in only now, when all the servers listen and their real ports are known. The file
  // therefore appears at the end of a successful start, and its presence means the addresses in it
  // can be used.
  DeploymentSettings d;
  d.endpoints = sandbox->endpointUrls();
  d.contentServer = sandbox->contentServerUrl();
  d.partnerHosts = {"127.0.0.1", "localhost"};
  d.readerFile = sandbox->impl_->readerFilePath;
  d.partnerSites = sandbox->partnerSites();
  d.partnerSalt = options.partnerSalt;
  d.extraPayTypes = options.extraPayTypes;
  d.paymentHost = kPaymentHost;
  d.billSite = sandbox->impl_->bills->baseUrl();
  if (!files::writeAtomic(sandbox->deploymentPath(), deploymentJson(sandbox->keys(), d)))
    return fail("cannot write " + sandbox->deploymentPath());
  Impl& i = *sandbox->impl_;
  i.events->write("已启动 endpoints " + std::to_string(i.endpointPorts[0]) + "," +
                  std::to_string(i.endpointPorts[1]) + "," + std::to_string(i.endpointPorts[2]) +
                  " content " + std::to_string(i.contentPort) + " admin " + std::to_string(i.adminPort));
  return sandbox;
}

Sandbox::Sandbox(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Sandbox::~Sandbox() {
  stop();
}

// May be called more than once: the destructor calls it again after an explicit stop, and
// `stopped` makes that a no-op.
void Sandbox::stop() {
  if (!impl_ || impl_->stopped) return;
  {
    // Set under the mutex for the same reason as a release: a delayed reply must not miss it
    // between its test and its sleep.
    std::lock_guard lock(impl_->stopMutex);
    impl_->stopping = true;
  }
  // Must come before the servers are stopped. A handler held by a long delay fault would otherwise
  // stay in its wait while its server is being shut down.
  impl_->stopCond.notifyAll();
  // The pointers are tested because start() may have failed before some of the servers and sites
  // were created.
  for (auto& e : impl_->endpoints)
    if (e) e->stop();
  if (impl_->content) impl_->content->stop();
  if (impl_->admin) impl_->admin->stop();
  if (impl_->partners) impl_->partners->stop();
  if (impl_->bank) impl_->bank->stop();
  if (impl_->bills) impl_->bills->stop();
  impl_->stopped = true;
  if (impl_->events) impl_->events->write("已停止");
}

// Maps each partner site to its base URL; empty while the sites have not been created.
std::map<std::string, std::string> Sandbox::partnerSites() const {
  return impl_->partners ? impl_->partners->baseUrls() : std::map<std::string, std::string>{};
}

BillSite& Sandbox::bills() { return *impl_->bills; }

// Filled once during start() and not changed afterwards; the reference is good as long as the
// Sandbox lives.
const std::vector<BillPicture>& Sandbox::billPictures() const {
  return impl_->billPictures;
}

PartnerSites& Sandbox::partners() {
  return *impl_->partners;
}

std::array<int, 3> Sandbox::endpointPorts() const {
  return impl_->endpointPorts;
}

// `index` must be 0, 1 or 2; it is used on the array without a check, here and in the function
// below.
size_t Sandbox::endpointConnections(int index) const {
  const auto& server = impl_->endpoints[static_cast<size_t>(index)];
  return server ? server->activeConnections() : 0;
}

size_t Sandbox::endpointQueuedConnections(int index) const {
  const auto& server = impl_->endpoints[static_cast<size_t>(index)];
  return server ? server->queuedConnections() : 0;
}
int Sandbox::contentPort() const {
  return impl_->contentPort;
}
int Sandbox::adminPort() const {
  return impl_->adminPort;
}

// The URLs come in the order of the endpoint indexes, so the first belongs to index 0 in the
// faults and the request log.
std::vector<std::string> Sandbox::endpointUrls() const {
  std::vector<std::string> out;
  for (int p : impl_->endpointPorts) out.push_back(urlOf("https", impl_->options.host, p, kActionPath));
  return out;
}

std::string Sandbox::contentServerUrl() const {
  return impl_->contentUrl();
}
std::string Sandbox::adminUrl() const {
  return urlOf("http", impl_->options.host, impl_->adminPort);
}
const std::string& Sandbox::dataDir() const {
  return impl_->dataDir;
}
const std::string& Sandbox::deploymentPath() const {
  return impl_->deploymentPath;
}
const std::string& Sandbox::readerFilePath() const {
  return impl_->readerFilePath;
}
const sim::ReaderFile& Sandbox::readerFile() const {
  return impl_->readerFile;
}
const SandboxKeys& Sandbox::keys() const {
  return impl_->keys;
}
// Returns a copy made under the lock, since a request thread may empty the password at any time.
// An empty password means that no working one is known.
DemoUser Sandbox::demoUser() const {
  std::lock_guard lock(impl_->demoMutex);
  return impl_->demo;
}
DemoUser Sandbox::mallSeller() const {
  std::lock_guard lock(impl_->demoMutex);
  return impl_->seller;
}
// The live store the servers are using, not a snapshot: changes made through it show in the next
// request.
SandboxStore& Sandbox::store() {
  return *impl_->store;
}
// The same table the /admin/faults routes work on, so a fault added here in the process acts just
// like one sent over HTTP.
FaultTable& Sandbox::faults() {
  return impl_->faults;
}
RequestLog& Sandbox::requestLog() {
  return *impl_->requestLog;
}

}  // namespace lumo::sandbox
