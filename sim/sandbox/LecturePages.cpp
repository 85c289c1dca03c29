#include "sim/sandbox/LecturePages.h"

#include <nlohmann/json.hpp>

#include "sim/sandbox/http/HttpServer.h"
#include "sim/sandbox/store/PointsStore.h"

namespace lumo::sandbox {

namespace {

using json = nlohmann::json;

constexpr const char* kLectureJson = "application/json; charset=UTF-8";
constexpr const char* kLectureHtml = "text/html; charset=UTF-8";
constexpr const char* kBought = "购买成功";

std::string escapeForHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One field of a form-encoded body.
std::string formField(const std::string& body, const std::string& name) {
  size_t pos = 0;
  while (pos <= body.size()) {
    size_t end = body.find('&', pos);
    if (end == std::string::npos) end = body.size();
    std::string pair = body.substr(pos, end - pos);
    size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      std::string raw = eq == std::string::npos ? std::string() : pair.substr(eq + 1), out;
      for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '+') {
          out += ' ';
        } else if (raw[i] == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 && hexValue(raw[i + 2]) >= 0) {
          out += static_cast<char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
          i += 2;
        } else {
          out += raw[i];
        }
      }
      return out;
    }
    pos = end + 1;
  }
  return {};
}

json lectureJson(const LessonHolding& h) {
  return {{"lessonId", h.lesson.id},     {"lessonName", h.lesson.name}, {"lessonSpeaker", h.lesson.speaker},
          {"lessonTime", h.lesson.time}, {"lessonAddr", h.lesson.addr}, {"lessonPic", h.lesson.pic},
          {"pnumber", h.pnumber}};
}

void answerHtml(http::Response& res, const std::string& title, const std::string& body, const std::string& script = {}) {
  res.contentType = kLectureHtml;
  res.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + escapeForHtml(title) +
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

void routeLecturePages(http::Server& content, PointsStore& points, std::string picture,
                       std::function<int64_t()> nowSeconds) {
  content.route("GET", "/newsManagePlatform/jsonDetail", [&points](const http::Request& req, http::Response& res) {
    json list = json::array();
    for (const auto& h : points.holdings(req.param("cellphone"))) list.push_back(lectureJson(h));
    res.contentType = kLectureJson;
    res.body = list.dump();
  });
  content.routePrefix("GET", "/newsManagePlatform/img/",
                      [&points, picture](const http::Request& req, http::Response& res) {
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
                  std::string body = "<h2>积分兑换课程</h2><p id=\"user\">用户：</p>";
                  for (const auto& l : points.lessons()) {
                    const std::string order = points.newLessonOrder(l.id, nowSeconds());
                    const std::string arg = order + "|" + std::to_string(l.price);
                    body += "<p>" + escapeForHtml(l.name) + "（" + escapeForHtml(l.speaker) + "，" +
                            escapeForHtml(l.time) + "）" + std::to_string(l.price) +
                            "积分</p><button id=\"buy-" + escapeForHtml(l.id) + "\" onclick=\"buy(" +
                            escapeForHtml(json(arg).dump()) + ")\">兑换" + escapeForHtml(l.name) + "</button>";
                  }
                  body += "<button id=\"back\" onclick=\"back()\">返回积分</button>";
                  answerHtml(res, "积分课程", body, kLectureScript);
                });
  content.route("GET", "/newsManagePlatform/updateInfo", [&points](const http::Request& req, http::Response& res) {
    res.contentType = kLectureJson;
    // Whatever the client says in "status", only the operator's record of the exchange counts.
    auto holding = points.holdingOf(req.param("orderId"));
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
                  if (text.empty() || text.size() > 4000) {
                    answerHtml(res, "用户反馈", "<p>请填写反馈内容</p>");
                    return;
                  }
                  points.addFeedback(text, formField(req.body, "contact").substr(0, 100), nowSeconds());
                  answerHtml(res, "用户反馈", "<p id=\"thanks\">感谢您的反馈</p>");
                });
}

}  // namespace lumo::sandbox
