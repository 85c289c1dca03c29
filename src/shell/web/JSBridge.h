#pragma once
// The JavaScript bridge of partner pages: the page calls a function of `rqpay`, which hands the
// message {"function": NAME, "argument": ARG} to the application by pointing a hidden frame at
// "vkurl://?json=<message>". The screen runs the operation of that name from its page kind's
// fixed table, only for a page of the page kind's own origin, and only when the argument is of
// the kind the operation takes; anything else (unknown names, bad JSON, other kinds) does nothing.
// Messages carry identity data and signs: never log them.
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Value.h"

namespace lumo {

class JSBridge {
 public:
  enum class ArgumentKind { None, Record, Text };
  // How a script function passes its parameter: none (null), verbatim (JSON text), quoted.
  enum class Form { Null, Verbatim, Quoted };

  struct Function {
    std::string jsName;     // the function on rqpay
    std::string operation;  // "function" sent
    Form form;
  };
  struct Operation {
    std::string name;  // with ":" when it takes an argument
    ArgumentKind kind;
    std::function<void(const platform::Value&)> run;
  };

  JSBridge(std::vector<Function> functions, std::vector<Operation> operations)
      : functions_(std::move(functions)), operations_(std::move(operations)) {}

  // The bridge script: defines rqpay, its functions and js2native, appended to the first head.
  std::string script() const;
  static bool isBridgeUrl(const std::string& url);
  // Reads a bridge address and runs its operation (rule A naming); false when nothing ran.
  bool dispatch(const std::string& url) const;
  // The message of a bridge address (percent escapes read as UTF-8, every "vkurl://?json="
  // removed); nullopt when it is not a JSON object.
  static std::optional<platform::Value> readMessage(const std::string& url);

 private:
  std::vector<Function> functions_;
  std::vector<Operation> operations_;
};

// Amounts of partner orders, read exactly from their decimal text: fen, or yuan with at most two
// decimals. Missing, zero, negative, fractional fen and anything unreadable: nullopt.
std::optional<int64_t> partnerAmountInFen(const platform::Value& amount, bool inYuan);
// A record value as text (texts as they are, numbers in their shortest JSON form); "" otherwise.
std::string partnerText(const platform::Value& value);

}  // namespace lumo
