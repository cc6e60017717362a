// CSV records as spreadsheets read them back.
#include "csv_text.h"

#include <gtest/gtest.h>

namespace orlin::test {
namespace {

struct CsvCase {
  const char* name;
  std::string field;
  std::string written;
};

void PrintTo(const CsvCase& c, std::ostream* os) { *os << c.name; }

class CsvFieldTest : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvFieldTest, QuotedOnlyWhenItMustBe) {
  EXPECT_EQ(ops::CsvField(GetParam().field), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, CsvFieldTest,
    ::testing::Values(CsvCase{"Plain", "Ana M\xC3\xBCller", "Ana M\xC3\xBCller"},
                      CsvCase{"Empty", "", ""}, CsvCase{"Comma", "Doe, Jane", "\"Doe, Jane\""},
                      CsvCase{"Quote", "Jim \"JJ\" Ng", "\"Jim \"\"JJ\"\" Ng\""},
                      CsvCase{"Newline", "two\nlines", "\"two\nlines\""},
                      CsvCase{"CarriageReturn", "a\rb", "\"a\rb\""},
                      CsvCase{"EdgeSpaces", " padded ", "\" padded \""},
                      CsvCase{"OnlyAQuote", "\"", "\"\"\"\""}),
    [](const ::testing::TestParamInfo<CsvCase>& info) { return std::string(info.param.name); });

TEST(CsvRecordTest, FieldsJoinedByCommasAndEndedByCrLf) {
  EXPECT_EQ(ops::CsvRecord({"7", "Doe, Jane", "1"}), "7,\"Doe, Jane\",1\r\n");
  EXPECT_EQ(ops::CsvRecord({}), "\r\n");
}

}  // namespace
}  // namespace orlin::test
