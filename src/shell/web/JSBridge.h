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

  // How a message names its operation. FullName (rule A): "function" is the full name, with its
  // ":" when the operation takes an argument. BareName (rule B): "function" is the bare name, and
  // ":" is appended when "argument" is absent or is not null.
  enum class Naming { FullName, BareName };

  JSBridge(std::vector<Function> functions, std::vector<Operation> operations, Naming naming = Naming::FullName)
      : functions_(std::move(functions)), operations_(std::move(operations)), naming_(naming) {}

  // The bridge script: defines rqpay, its functions and js2native, appended to the first head.
  std::string script() const;
  static bool isBridgeUrl(const std::string& url);
  // Reads a bridge address and runs its operation (named by the bridge's rule); false when
  // nothing ran.
  bool dispatch(const std::string& url) const;
  // The operation name a message asks for under the bridge's rule ("" when it names none).
  std::string operationName(const platform::Value& message) const;
  // The message of a bridge address (percent escapes read as UTF-8, every "vkurl://?json="
  // removed); nullopt when it is not a JSON object.
  static std::optional<platform::Value> readMessage(const std::string& url);

 private:
  std::vector<Function> functions_;
  std::vector<Operation> operations_;
  Naming naming_;
};

// Amounts of partner orders, read exactly from their decimal text: fen, or yuan with at most two
// decimals (a fen amount may carry a zero fraction). Missing, zero, negative, a fraction of a fen
// and anything unreadable: nullopt.
std::optional<int64_t> partnerAmountInFen(const platform::Value& amount, bool inYuan);
// A record value as text (texts as they are, numbers in their shortest JSON form); "" otherwise.
std::string partnerText(const platform::Value& value);

}  // namespace lumo
