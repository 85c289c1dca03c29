/*
 * Registers the lecture, purchase and feedback routes on the content server, with the points store
 * behind them. The lecture page makes an order for each lesson and puts its number into a buy
 * button, whose script passes it to the application's bridge. After the exchange updateInfo looks
 * that order up in the store and reports what was bought. The handlers run long after registration
 * and share nothing but the store, the picture and the clock.
 */
#include "sim/sandbox/LecturePages.h"

#include <nlohmann/json.hpp>

#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/http/HtmlText.h"
#include "sim/sandbox/http/HttpServer.h"
#include "sim/sandbox/store/PointsStore.h"

namespace lumo::sandbox {

namespace {

using json = nlohmann::json;

constexpr const char* kLectureJson = "application/json; charset=UTF-8";
constexpr const char* kLectureHtml = "text/html; charset=UTF-8";
constexpr const char* kBought = "购买成功";

json lectureJson(const LessonHolding& h) {
  return {{"lessonId", h.lesson.id},     {"lessonName", h.lesson.name}, {"lessonSpeaker", h.lesson.speaker},
          {"lessonTime", h.lesson.time}, {"lessonAddr", h.lesson.addr}, {"lessonPic", h.lesson.pic},
          {"pnumber", h.pnumber}};
}

// The title is escaped here, but `body` and `script` go into the page as they are, so a caller
// must escape any data it puts into them.
void answerHtml(http::Response& res, const std::string& title, const std::string& body, const std::string& script = {}) {
  res.contentType = kLectureHtml;
  res.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + http::htmlText(title) +
             "</title></head><body>" + body + (script.empty() ? std::string() : "<script>" + script + "</script>") +
             "</body></html>";
}

// The lecture page: the bridge is put in by the application after the page has loaded, which
// then calls _jsInserted().
constexpr const char* kLectureScript = R"JS(
var user = '';
function getUserInfoBack(j) {
  var r = JSON.parse(j);
  user = r.userName || '';
  document.getElementById('user').textContent = '用户：' + (user || '未登录');
}
function _jsInserted() { rqpay.getUserInfo(); }
function buy(order) { if (window.rqpay) rqpay.makeOrder(order); }
function back() { if (window.rqpay) rqpay.goScore(); }
)JS";

}  // namespace

// The handlers keep a reference to `points`, which must therefore outlive the server's use of
// them; `picture` and `nowSeconds` are copied into the handlers that need them.
void routeLecturePages(http::Server& content, PointsStore& points, std::string picture,
                       std::function<int64_t()> nowSeconds) {
  content.route("GET", "/newsManagePlatform/jsonDetail", [&points](const http::Request& req, http::Response& res) {
    // Starting from an array rather than a null value makes a number without holdings answer []
    // and not null.
    json list = json::array();
    for (const auto& h : points.holdings(req.param("cellphone"))) list.push_back(lectureJson(h));
    res.contentType = kLectureJson;
    res.body = list.dump();
  });
  content.routePrefix("GET", "/newsManagePlatform/img/",
                      [&points, picture](const http::Request& req, http::Response& res) {
                        // The rest of the path is only compared with the lessons' picture names
                        // and never opened as a file; a name no lesson has ends in 404.
                        const std::string name = req.path.substr(std::string("/newsManagePlatform/img/").size());
                        for (const auto& l : points.lessons()) {
                          if (l.pic == name) {
                            res.contentType = "image/png";
                            res.body = picture;
                            return;
                          }
                        }
                        res.status = 404;
                      });
  content.route("GET", "/newsManagePlatform/jifenLesson",
                [&points, nowSeconds](const http::Request&, http::Response& res) {
                  // The server does not look at who asks: the script fills the `user` paragraph
                  // once the bridge reports the user.
                  std::string body = "<h2>积分兑换课程</h2><p id=\"user\">用户：</p>";
                  for (const auto& l : points.lessons()) {
                    // Orders are made when the page is shown, not when a button is pressed, so
                    // each load asks the store for a new order per lesson.
                    const std::string order = points.newLessonOrder(l.id, nowSeconds());
                    // The bridge takes one string, order and price joined by a bar: order A1 at
                    // 500 points gives A1|500. Below, dump() turns it into a quoted script string
                    // and htmlText then fits that into the onclick attribute; both layers are
                    // needed, in that order.
                    const std::string arg = order + "|" + std::to_string(l.price);
                    body += "<p>" + http::htmlText(l.name) + "（" + http::htmlText(l.speaker) + "，" +
                            http::htmlText(l.time) + "）" + std::to_string(l.price) +
                            "积分</p><button id=\"buy-" + http::htmlText(l.id) + "\" onclick=\"buy(" +
                            http::htmlText(json(arg).dump()) + ")\">兑换" + http::htmlText(l.name) + "</button>";
                  }
                  body += "<button id=\"back\" onclick=\"back()\">返回积分</button>";
                  answerHtml(res, "积分课程", body, kLectureScript);
                });
  content.route("GET", "/newsManagePlatform/updateInfo", [&points](const http::Request& req, http::Response& res) {
    res.contentType = kLectureJson;
    // Whatever the client says in "status", only the operator's record of the exchange counts.
    auto holding = points.holdingOf(req.param("orderId"));
    // A missing exchange is told in the JSON "status" text; the HTTP status is not touched.
    if (!holding) {
      res.body = json{{"status", "购买失败，积分未扣除"}}.dump();
      return;
    }
    res.body = json{{"status", kBought},
                    {"pnumber", holding->pnumber},
                    {"lessonTime", holding->lesson.time},
                    {"lessonAddr", holding->lesson.addr},
                    {"lessonName", holding->lesson.name}}
                   .dump();
  });
  content.route("GET", "/newsManagePlatform/addFeedbackInit", [](const http::Request&, http::Response& res) {
    answerHtml(res, "用户反馈",
               "<form id=\"feedback\" method=\"post\" action=\"/newsManagePlatform/addFeedback\">"
               "<textarea id=\"content\" name=\"content\" placeholder=\"请输入您的意见\"></textarea>"
               "<input id=\"contact\" name=\"contact\" type=\"text\" placeholder=\"联系方式\">"
               "<button id=\"submit\" type=\"submit\">提交</button></form>");
  });
  content.route("POST", "/newsManagePlatform/addFeedback",
                [&points, nowSeconds](const http::Request& req, http::Response& res) {
                  const std::string text = formField(req.body, "content");
                  // The limit counts bytes: at three bytes for a common Chinese character in
                  // UTF-8, 4000 bytes hold about 1333 of them. Too long a text is refused, while
                  // too long a contact is cut to its first 100 bytes.
                  if (text.empty() || text.size() > 4000) {
                    answerHtml(res, "用户反馈", "<p>请填写反馈内容</p>");
                    return;
                  }
                  points.addFeedback(text, formField(req.body, "contact").substr(0, 100), nowSeconds());
                  answerHtml(res, "用户反馈", "<p id=\"thanks\">感谢您的反馈</p>");
                });
}

}  // namespace lumo::sandbox
