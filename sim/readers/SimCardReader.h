#pragma once
// What a person does at a simulated card reader: present a card, press its keys, read its display
// and its printer. A simulated reader that offers any of this registers itself with
// SimCardReaders while it exists; the terminal's card commands (swipe, insert, remove, keypad,
// pin, screen, receipts) reach it by name ("@NAME") or, without a name, reach the reader that is
// waiting for what is asked.
//
// Threads: the terminal calls these on the main loop. A reader that lives on another strand hands
// the act over to it and returns; what it answers the phone comes later, as from a real reader.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lumo::sim {

class SimCardReader {
 public:
  enum class Act { Swipe, Insert, Remove, Keypad, Pin, Screen, Receipts };
  struct Result {
    bool ok = true;
    std::string message;  // what happened (printed), or why it could not be done
  };

  virtual ~SimCardReader() = default;

  // The name the terminal knows it by (its reader file or radio name).
  virtual std::string cardReaderName() const = 0;
  // Whether the reader can do `act` at all, and whether it waits for it right now (a card, keys).
  virtual bool offers(Act act) const = 0;
  virtual bool waitsFor(Act act) const { return offers(act); }

  // `card`: a test card id of the reader file; `options`: the words left ("--fail", ...), for the
  // reader's own faults.
  virtual Result swipe(const std::string& card, const std::vector<std::string>& options);
  virtual Result insert(const std::string& card, const std::vector<std::string>& options);
  virtual Result remove();
  // Raw keys, in order: "0".."9", "enter", "esc", "clear".
  virtual Result keypad(const std::vector<std::string>& keys);
  // A PIN typed on the reader's own keypad, or the PIN entry cancelled there.
  virtual Result pin(const std::string& digits);
  virtual Result cancelPin();
  // The reader's display as text, and the receipts its printer printed (oldest first).
  virtual std::string screen() const;
  virtual std::vector<std::string> receipts() const;
  // A silent reader hears the phone's commands and answers none (no acknowledgement, no reply)
  // until it is set back, so the phone's resends and time-outs run; what a person does at it still
  // goes out. False when this reader cannot be made silent.
  bool setSilent(bool silent);
  bool isSilent() const { return silent_.load(); }
  // Commands heard and left unanswered since the reader went silent.
  int unansweredWhileSilent() const { return unanswered_.load(); }
  // Commands heard from the phone, answered or not, since the reader was made (a test watches the
  // phone's exchange with it begin).
  int commandsHeard() const { return heard_.load(); }

  static const char* actName(Act act);

 protected:
  Result notOffered(Act act) const;
  // Whether the reader obeys setSilent (each checks silenced() where it hears a command).
  virtual bool obeysSilence() const { return false; }
  // True while silent: the command just heard goes unanswered (and is counted).
  bool silenced() {
    ++heard_;
    if (!silent_) return false;
    ++unanswered_;
    return true;
  }

 private:
  std::atomic<bool> silent_{false};
  std::atomic<int> unanswered_{0};
  std::atomic<int> heard_{0};
};

class SimCardReaders {
 public:
  static void add(SimCardReader* reader);
  static void remove(SimCardReader* reader);
  static std::vector<SimCardReader*> all();

  // Why a registered reader is not there (empty: it is), for a front end that knows more of the
  // jack and the radio than the registry does.
  using Absence = std::function<std::string(const SimCardReader&)>;
  // What a name stands for, as a front end knows its readers (by the name each was plugged or
  // added under, which may differ from the reader's own).
  struct Named {
    bool known = false;               // something is called so
    SimCardReader* reader = nullptr;  // the card reader it is; null for a device that is none here
    std::string absent;               // for such a device: why it takes no act now (empty: it has none)
  };
  struct Naming {
    std::function<Named(const std::string&)> find;
    std::function<std::string(const SimCardReader&)> nameOf;
  };
  // The reader named by an "@NAME" word (the word is taken out of `words`); without one, the
  // reader waiting for `act`, else the only reader that offers it. Readers `absence` gives a
  // reason for are never picked (named, that reason is the problem). Names are looked up with
  // `naming` (by default a reader's own name). Null, with `problem` set, when there is none or the
  // choice is ambiguous.
  static SimCardReader* pick(SimCardReader::Act act, std::vector<std::string>& words, std::string* problem,
                             const Absence& absence = {}, const Naming& naming = {});
  // Whether `words` name a reader with "@NAME" that is registered here under its own name.
  static bool names(const std::vector<std::string>& words);

  // Registers a reader for its lifetime (a member of the simulated reader).
  class Registration {
   public:
    explicit Registration(SimCardReader* reader) : reader_(reader) { SimCardReaders::add(reader_); }
    ~Registration() { SimCardReaders::remove(reader_); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

   private:
    SimCardReader* reader_;
  };
};

}  // namespace lumo::sim
