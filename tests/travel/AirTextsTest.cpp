// The air screens' own rules: the airline name, the airport filter, the record a chosen class
// makes, the passenger list (by CID, at most four) and the order request's texts; what the flight
// list's headers and class rows show.
#include <gtest/gtest.h>

#include "platform/core/Bundle.h"
#include "support/AppTest.h"
#include "platform/ui/TableView.h"
#include "travel/air/AirListViewController.h"
#include "travel/air/AirTexts.h"

namespace lumo {
namespace {

using platform::Value;

Value airport(const char* name, const char* code, const char* latin) {
  return Value::dict({{"APNAME", name}, {"APCODE", code}, {"APENAME", latin}});
}

// Keeps the given order, so comparing the result checks the sorting as well as the choice.
std::vector<std::string> names(const Value::Array& airports) {
  std::vector<std::string> out;
  for (const auto& a : airports) out.push_back(a.getString("APNAME"));
  return out;
}

// Used on separators: a text of n fields holds n - 1 of them.
size_t count(const std::string& text, char ch) { return static_cast<size_t>(std::count(text.begin(), text.end(), ch)); }

class AirTextsTest : public testing::AppTest {};

// The code is the first two characters, which may hold a digit, as in "3U". An unlisted code
// leaves the flight number as it came, and an empty number stays empty.
TEST_F(AirTextsTest, AirlineNameComesBeforeTheFlightNumberWhenItsCodeIsListed) {
  EXPECT_EQ(AirTexts::airName("CA1501"), "国航CA1501");
  EXPECT_EQ(AirTexts::airName("3U8881"), "川航3U8881");
  EXPECT_EQ(AirTexts::airName("ZZ1234"), "ZZ1234");
  EXPECT_EQ(AirTexts::airName(""), "");
}

TEST_F(AirTextsTest, AirportFilterTakesALiteralPrefixOfAnyNameInLatinOrder) {
  // Listed out of order on purpose of the sort: by Latin name it must become BEIJING, O'HARE,
  // SHANGHAIHONGQIAO, SHENYANG, SHENZHEN, which puts 沈阳 before 深圳.
  const Value::Array all = {airport("上海虹桥", "SHA", "SHANGHAIHONGQIAO"), airport("北京首都", "PEK", "BEIJING"),
                            airport("深圳宝安", "SZX", "SHENZHEN"), airport("沈阳桃仙", "SHE", "SHENYANG"),
                            airport("它's", "QQQ", "O'HARE")};
  // A typed text must begin the name, the code or the Latin name. "'" finds nothing because it
  // stands second in O'HARE, "*" is no wildcard, and "bj" begins none of the three. "sh" fits both
  // the code SHA and its Latin name, yet that airport is shown once.
  struct Case {
    std::string typed;
    std::vector<std::string> shown;
  } cases[] = {
      {"", {"北京首都", "它's", "上海虹桥", "沈阳桃仙", "深圳宝安"}},
      {"sh", {"上海虹桥", "沈阳桃仙", "深圳宝安"}},   // Latin names and codes: each airport once
      {"SH", {"上海虹桥", "沈阳桃仙", "深圳宝安"}},
      {"pe", {"北京首都"}},                         // the code
      {"北京", {"北京首都"}},                       // the name
      {"o'", {"它's"}},                             // a quote is a character like any other
      {"'", {}},
      {"*", {}},
      {"bj", {}},
      {"bě", {"北京首都"}},    // accents and case are left out of the match
      {"BĚI", {"北京首都"}},
      {"bé", {"北京首都"}},
      {"be\xCC\x88", {"北京首都"}},  // "e" with a combining diaeresis
  };
  for (const auto& c : cases) EXPECT_EQ(names(AirTexts::filterAirports(all, c.typed)), c.shown) << c.typed;
  // The shipped list is there; a missing one gives an empty picker.
  EXPECT_GE(AirTexts::packageAirports().size(), 30u);
  // Switches to a package without the airport list, so it has to come after the check of the
  // shipped one.
  usePackage();
  EXPECT_TRUE(AirTexts::packageAirports().empty());
}

TEST_F(AirTextsTest, RecordTakesFlightThenClassThenReplyThenInsurance) {
  const Value args = Value::dict({{"startCity", "北京首都"}, {"endCity", "上海虹桥"}, {"date", "2026-12-14"}});
  // RY is also in the class and DATA must not reach the record, so this flight shows both an
  // overwritten and a dropped key.
  const Value flight = Value::dict({{"FLIGHT", "CA1501"}, {"JJ", "50.00"}, {"RY", "30.00"}, {"PTYPE", "320"},
                                    {"GO_TIME", "07:05"}, {"TO_TIME", "09:10"}, {"IS_JT", "0"}, {"DATA", Value::array()}});
  const Value seat = Value::dict({{"SEAT", "Y"}, {"RY", "40.00"}, {"PRICE_SALE", "900.00"}});
  // Its SEAT differs from the class's "Y", which makes visible that the offer is merged after the
  // class.
  const Value offer = Value::dict({{"TEXT", "航空意外险"}, {"INSURE", "20.00"}, {"INSURE_COST", "20.00"}, {"SEAT", "X"}});
  // The offer sits two levels down, in the INSURE list under OTHER, while DATE, DEP and ARR are
  // taken from the top level.
  const Value other = Value::dict({{"DATE", "2026-12-14"}, {"DEP", "PEK"}, {"ARR", "SHA"},
                                   {"OTHER", Value::dict({{"INSURE", Value::array({offer})}})}});
  // Later sources overwrite earlier ones: RY goes from the flight's 30.00 to the class's 40.00,
  // SEAT from the class's "Y" to the offer's "X". JJ is in the flight alone and stays 50.00.
  const Value r = AirTexts::flightRecord(args, flight, seat, other);
  EXPECT_EQ(r.getString("startCity"), "北京首都");
  EXPECT_EQ(r.getString("JJ"), "50.00");
  EXPECT_EQ(r.getString("RY"), "40.00");  // the class's value
  EXPECT_EQ(r.getString("SEAT"), "X");    // the offer's value
  EXPECT_EQ(r.getString("DEP"), "PEK");
  EXPECT_FALSE(r.contains("DATA"));
  // No offer: no insurance keys.
  const Value bare = AirTexts::flightRecord(args, flight, seat, Value::dict({{"DATE", "2026-12-14"}}));
  EXPECT_FALSE(bare.contains("TEXT"));
  EXPECT_FALSE(bare.contains("INSURE_COST"));
}

TEST_F(AirTextsTest, PassengersAreToldApartByCidAndStopAtFour) {
  // One list grows through the whole test, so the order of the calls matters.
  Value::Array list;
  // Name and document number are the same for every traveller, so CID alone can tell them apart.
  auto traveller = [](const char* cid, const char* phone) {
    return Value::dict({{"CID", cid}, {"CNAME", "张三"}, {"PID", "110101199003071233"}, {"MOBILENO", phone}});
  };
  EXPECT_EQ(AirTexts::addPassenger(list, traveller("1", "13900000000")), AirTexts::Added::Added);
  // The same traveller edited in the book since: still the same one.
  EXPECT_EQ(AirTexts::addPassenger(list, traveller("1", "13900000001")), AirTexts::Added::AlreadyListed);
  for (const char* cid : {"2", "3", "4"}) EXPECT_EQ(AirTexts::addPassenger(list, traveller(cid, "1")), AirTexts::Added::Added);
  // The fifth traveller is refused and the list keeps its four entries.
  EXPECT_EQ(AirTexts::addPassenger(list, traveller("5", "1")), AirTexts::Added::TooMany);
  EXPECT_EQ(list.size(), 4u);
}

TEST_F(AirTextsTest, OrderTextsKeepTheirFieldsWhateverIsMissing) {
  const Value record = Value::dict({{"FLIGHT", "CA1501"}, {"PTYPE", "320"}, {"DATE", "2026-12-14"}, {"DEP", "PEK"},
                                    {"ARR", "SHA"}, {"startCity", "北京首都"}, {"endCity", "上海虹桥"},
                                    {"GO_TIME", "07:05"}, {"TO_TIME", "09:10"}, {"SEAT", "Y"}, {"ZK", "100"},
                                    {"PRICE_STAND", "900.00"}, {"PRICE_SALE", "900.00"}, {"PRICE_COST", "873.00"},
                                    {"RY", "30.00"}, {"JJ", "50.00"}, {"TEXT", "航空意外险"}, {"INSURE", "20.00"},
                                    {"INSURE_COST", "20.00"}});
  const Value contact = Value::dict({{"name", "张三"}, {"phone", "13800138000"}});
  Value::Array three;
  // The name serves as CID too, which makes the three travellers distinct.
  for (const char* name : {"张三", "李四", "王五"})
    three.push_back(Value::dict({{"CID", name}, {"CNAME", name}, {"PIDTYPE", "二代身份证"}, {"PID", "110101199003071233"}}));
  // The result holds either the request's fields as a Value or, when the order is refused, a text.
  auto fields = AirTexts::orderFields("13800138000", record, contact, three);
  ASSERT_TRUE(std::holds_alternative<Value>(fields));
  const Value& f = std::get<Value>(fields);
  EXPECT_EQ(f.getString("flight_info"), "CA1501|320|2026-12-14|PEK|SHA|北京首都|上海虹桥|07:05|09:10");
  EXPECT_EQ(f.getString("seat_info"), "Y|100|900.00");
  EXPECT_EQ(f.getString("contactInfo"), "张三|13800138000");
  EXPECT_EQ(f.getString("expInfo"), "0|||||");
  const std::string people = f.getString("passenageInfo");
  // Passengers are joined by "^", so three of them make two separators.
  EXPECT_EQ(count(people, '^'), 2u);
  // RY (30.00) stands before JJ (50.00), the reverse of what a reader may expect from the record's
  // keys. The insurance is one field made of TEXT, INSURE and INSURE_COST joined by hyphens. The
  // prices come from the record, so they are the same for each passenger.
  EXPECT_EQ(people.substr(0, people.find('^')),
            "adu|张三|二代身份证|110101199003071233||900.00|873.00|30.00|50.00|航空意外险-20.00-20.00|0|0|0|0");

  // Empty values still make fourteen fields; nothing reads "(null)".
  auto bare = AirTexts::orderFields("13800138000", Value::dict(), Value::dict(), {Value::dict({{"CID", "9"}})});
  ASSERT_TRUE(std::holds_alternative<Value>(bare));
  const std::string one = std::get<Value>(bare).getString("passenageInfo");
  EXPECT_EQ(count(one, '|'), 13u);
  EXPECT_EQ(count(one, '^'), 0u);
  // The insurance field keeps its two hyphens even when its three parts are empty, and "adu" and
  // the four zeros do not depend on the input.
  EXPECT_EQ(one, "adu|||||||||--|0|0|0|0");
  // Nine empty fields leave eight bars.
  EXPECT_EQ(std::get<Value>(bare).getString("flight_info"), "||||||||");

  // A separator in a name or the contact would shift the fields: refused.
  for (const Value& badContact : {Value::dict({{"name", "张|三"}, {"phone", "13800138000"}}),
                                  Value::dict({{"name", "张三"}, {"phone", "138^00138000"}})})
    EXPECT_TRUE(std::holds_alternative<std::string>(AirTexts::orderFields("1", record, badContact, three)));
  Value::Array bad = three;
  // A separator in the second passenger alone refuses the whole order.
  bad[1]["CNAME"] = "李|四";
  EXPECT_TRUE(std::holds_alternative<std::string>(AirTexts::orderFields("1", record, contact, bad)));
}

// A flight's header: the stop flag ("0" alone is direct) and the first class's sale price; a class
// row: its standard price, seats left ("充足" for the empty count) and class.
TEST_F(AirTextsTest, FlightHeadersAndClassRowsShowTheirReplyValues) {
  const Value y = Value::dict({{"SEAT", "Y"}, {"PRICE_STAND", "900"}, {"PRICE_SALE", "800"}, {"COUNT", "5"}});
  // COUNT is present but empty, which the row shows as "充足" and not as a number.
  const Value f = Value::dict({{"SEAT", "F"}, {"PRICE_STAND", "2000"}, {"PRICE_SALE", "1900"}, {"COUNT", ""}});
  // The same two classes in opposite order give ￥800 and ￥1900, so position and not the lowest
  // price decides. An absent flag counts as a stop, and a flight without classes shows an empty
  // price.
  const struct {
    const char* isJt;  // nullptr: absent
    Value classes;
    const char* remark;
    const char* price;
  } cases[] = {{"0", Value::array({y, f}), "直达", "￥800"},
               {"1", Value::array({f, y}), "经停", "￥1900"},
               {nullptr, Value::array({y}), "经停", "￥800"},
               {"0", Value::array(), "直达", ""}};
  // The screen is never shown; its header method is called directly with a list set by hand.
  auto screen = std::make_shared<AirListViewController>();
  AirListViewController& list = *screen;
  platform::TableView table(platform::Rect(0, 0, 320, 480));
  for (const auto& c : cases) {
    Value flight = Value::dict({{"FLIGHT", "CA1501"}, {"DATA", c.classes}});
    // The key is left out for nullptr, which is a different case from an empty value.
    if (c.isJt) flight["IS_JT"] = c.isJt;
    // One flight is one section, so the header asked for below is section 0.
    list.listArray = Value::array({flight});
    auto header = std::dynamic_pointer_cast<AirRouteHeaderCell>(list.tableView_viewForHeaderInSection(table, 0));
    ASSERT_NE(header, nullptr);
    // The message names the other column, which tells the failing case apart.
    EXPECT_EQ(header->remarkLabel->text(), c.remark) << c.price;
    EXPECT_EQ(header->priceLabel->text(), c.price) << c.remark;
  }
  // The same class that gave ￥800 in a header gives ￥900 here, because a row shows PRICE_STAND and
  // a header PRICE_SALE.
  const struct {
    Value seat;
    const char* price;
    const char* left;
  } rows[] = {{y, "￥900", "余票：5"}, {f, "￥2000", "余票：充足"}};
  for (const auto& r : rows) {
    AirRouteCell cell;
    cell.setItemInfo(r.seat);
    EXPECT_EQ(cell.priceLabel->text(), r.price);
    EXPECT_EQ(cell.leftCountLabel->text(), r.left);
    EXPECT_EQ(cell.seatLabel->text(), "仓位：" + r.seat.getString("SEAT"));
  }
}

}  // namespace
}  // namespace lumo
