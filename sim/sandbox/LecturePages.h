#pragma once
// The content server's lecture and feedback pages: the lectures a user holds (JSON), their
// pictures, the lecture page where points buy a lecture through the application's `rqpay`
// bridge, the purchase confirmation (answered from the operator's own record of the exchange,
// never from what the client reports) and the feedback form, whose entries are stored.
#include <cstdint>
#include <functional>
#include <string>

namespace lumo::sandbox {

class PointsStore;
namespace http {
class Server;
}

// `picture` is the PNG served for every lecture picture.
void routeLecturePages(http::Server& content, PointsStore& points, std::string picture,
                       std::function<int64_t()> nowSeconds);

}  // namespace lumo::sandbox
