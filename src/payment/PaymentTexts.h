#pragma once
// Texts and codes the reader managers and the payment screens share.
#include <string_view>

namespace lumo {

// Reader states passed to a read's states callback.
inline constexpr int kPOSStateWaitingForCard = 1;
inline constexpr int kPOSStateEnded = 2;
inline constexpr int kPOSStateReaderError = 3;

// Reader type codes above this are Bluetooth readers.
inline constexpr int kLastAudioPOSType = 20;
// The default audio reader (the RIVAR IC-card reader).
inline constexpr int kDefaultAudioPOSType = 6;
// The audio reader with a printer.
inline constexpr int kPrinterPOSType = 3;

inline constexpr const char* kCancelledText = "已取消";
inline constexpr const char* kReconnectReaderText = "请重新连接刷卡器";
inline constexpr const char* kSerialFailedText = "PSAM卡号获取失败";
// A reader detection (or a connect picked on the scan screen) that failed.
inline constexpr const char* kDetectFailedText = "设备连接失败，请选择您所使用的设备类型后重试";
inline constexpr const char* kInsertReaderText = "请插入设备";
inline constexpr const char* kBluetoothOffText = "请开启蓝牙开关";

// Pay types of the payment order screen.
inline constexpr const char* kPayTypeCard = "0000000";
inline constexpr const char* kPayTypeAccount = "0000001";
inline constexpr const char* kPayTypeWallet = "0000003";
inline constexpr const char* kPayTypeNone = "0000004";
inline constexpr const char* kPayTypeNoCardWeb = "0000005";
inline constexpr const char* kPayTypeNoCardQuick = "0000006";
inline constexpr const char* kPayTypeCardLabel = "刷卡支付";
inline constexpr const char* kPayTypeAccountLabel = "账户支付";

// A card number read with hidden digits (a chip reader shows only the first and last ones): card
// forms do not take it and say how to get the whole number.
inline constexpr const char* kMaskedCardNumberText =
    "读到的卡号不完整（芯片只给出部分卡号），请刷磁条或手动输入卡号";
inline bool hasMaskedDigits(std::string_view cardNumber) {
  return cardNumber.find('*') != std::string_view::npos;
}

// The server's answer to a payment of an order that is paid already (an order is only ever
// answered about to the user it belongs to).
inline constexpr const char* kOrderPaidCode = "0015";
// A "0000" payment reply that does not name the order it was asked to pay.
inline constexpr const char* kReplyForAnotherOrderText = "支付结果与订单不符，请在交易记录中查询";

}  // namespace lumo
