#pragma once
// The value records of the reader-driver interface the facade HFManager implements: results,
// requests, keys, device parameters, EMV parameters and card data. Plain values: every field is
// empty, zero or false in a new record.
#include <cstdint>
#include <string>
#include <vector>

namespace lumo::ovrin {

struct ADriverResult {
  bool success = false;
  std::string errorCode;
};

struct ADriverOpenDivceResult : ADriverResult {
  std::string ksn;  // the reader serial read after opening
};

struct ADriverDeviceInfoResult : ADriverResult {
  std::string ksn;  // terminal serial, lower-case hexadecimal
  bool initMasterKey = false;
  bool initPinKey = false;
  bool initDataKey = false;
  bool initMacKey = false;
  std::string appVersion;
  std::string firmwareVersion;
  bool isCharging = false;
  int battery = 0;
  std::string icPubKeyVersion;
  std::string icParamVersion;
};

struct ADriverMacResult : ADriverResult {
  std::string mac;
};

struct ADriverSwipeRequest {
  int64_t amt = 0;  // fen: an exact decimal amount, which a binary fraction of yuan cannot hold
  std::string traceNo;
  int inputPinTimeout = 0;  // seconds
  int swiperTimeout = 0;    // seconds
  std::string operationMode;
  bool icNeedSwipe = false;
  bool forceOnline = false;
  std::string pan;
};

struct ADriverKey {
  // The key kind as text: "0" main key, "1" data (track) key, "2" PIN key, "3" MAC key.
  std::string keyType;
  std::vector<uint8_t> keyData;     // the key as hexadecimal text, in bytes
  std::vector<uint8_t> checkValue;  // its check value the same way
};

struct ADriverDeviceParams {
  int standyTime = 0;     // seconds
  int offTime = 0;        // seconds
  int bluetoothTime = 0;  // seconds
};

struct ADriverICCardDataInfo {
  std::string appCryptogram, cryptogramInfoData, issuerAppData, unpredictableNumber, appTxnCounter,
      termVerificationResult, txnDate, txnType, txnAmtOrAuthAmt, txnCurrCode, appInterProfile,
      termCountryCode, amtOther, termCapabilities, eCashIssuerAuthCode, holerVeriMethodResult, termType,
      interfaceDeviceSeNo, dedicatedFileName, termAppVerNO, txnSequenceCounter, issuerAuthData,
      issuerScriptTem1, issuerScriptTem2, issuerScriptResult, cardProductID, cardSerialNumber;
};

struct ADriverOperateResult {
  std::vector<uint8_t> enAllTrackData;
  std::vector<uint8_t> enPinData;
  std::string ksn;
  ADriverICCardDataInfo icCardDataInfo;
  std::string operationMode;
};

struct ADriverICPublicKey {
  std::string expirationDate, exponent, hashAlgorithmIndicator, index, modulus, signatureAlgorithmIndicator,
      rid, sha1CheckSum;
};

struct ADriverICAppParam {
  std::string aid, ais, appViersionId, tacDefault, tacOnline, tacReject, terminalFloorLimit, thresholdBias,
      maxTargetPercentageBias, targetPercentage, defaultDool, terminalOnlinePinBlance, terminalEcashTxnQuota,
      contactlessReaderOfflineMinQuoata, conteactLessReaderTxnQuota, readerCvmLimit;
};

}  // namespace lumo::ovrin
