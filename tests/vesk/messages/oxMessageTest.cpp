/*
 * Tests oxMessage, a template whose "$c" placeholders are filled from a map of single-character
 * codes to values, and oxErrorMessage, which adds a 16-bit error code and a rule for the final
 * punctuation. The text tests trace the substitution order, the difference between addParam (first
 * value wins) and setParam (replaces), null and empty templates, and listing parameters in code
 * order. The assertion tests use AssertCaptureTest, which collects reports in itsReports so that a
 * missing parameter or a bad number can be counted. The last tests cover ordering, equality,
 * emptiness, copying and codes.
 */
#include "messages/oxErrorMessage.h"
#include "messages/oxMessage.h"

#include "oxAssertCapture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Each code is replaced across the whole current text, one code at a time. A value inserted
// earlier can therefore be replaced by a later code: with a="$b" and b="X", "$a-$b" becomes
// "$b-$b" and then "X-X".
TEST(MessageText, PlaceholdersAreFilledInAscendingCodeOrder) {
    struct Case {
        const char* text;
        std::vector<std::pair<char, std::string>> params;
        std::string expected;
    };
    // In "$$a" only "$a" is a placeholder, so the first "$" stays and "$$a" becomes "$v". "$$5"
    // stays whole because no code 5 is given.
    const std::vector<Case> theCases = {
        {"Unable to connect to the server \"$s\".", {{'s', "alpha"}}, "Unable to connect to the server \"alpha\"."},
        // A value inserted for a is searched for b later, one inserted for b never for a.
        {"$a-$b", {{'a', "$b"}, {'b', "X"}}, "X-X"},
        {"$a-$b", {{'a', "X"}, {'b', "$a"}}, "X-$a"},
        // A value is never searched again for its own code.
        {"Error: $n", {{'n', "x$ny"}}, "Error: x$ny"},
        // No escape: the second "$" and the code form the placeholder.
        {"$$a", {{'a', "v"}}, "$v"},
        {"Cost: $$5", {}, "Cost: $$5"},
        {"Unknown $q stays", {{'r', "x"}}, "Unknown $q stays"},
        {"", {{'a', "x"}}, ""},
        {"$a $a $a", {{'a', "1"}}, "1 1 1"},
        // Codes from 128 up come first, so their values are searched for ASCII codes.
        {"\x80$a",
         {{'\x80', "$a"}, {'a', "A"}},
         "\x80"
         "A"},
    };
    for (const Case& theCase : theCases) {
        // A fresh message per case, so parameters from one row never reach the next.
        oxMessage theMessage(theCase.text);
        for (const auto& [theCode, theValue] : theCase.params) theMessage.addParam(theCode, theValue);
        EXPECT_EQ(theMessage.getText(), theCase.expected) << theCase.text;
        // Set beforehand so that the check shows getText(out) replaces the string's contents
        // rather than appending to them.
        std::string theOut = "old";
        // The overload returns the very string it was given.
        EXPECT_EQ(&theMessage.getText(theOut), &theOut);
        EXPECT_EQ(theOut, theCase.expected);
    }
}

TEST(MessageText, ConstructorPairsKeepTheFirstValueAndSetParamReplaces) {
    // The repeated 'a' pair is ignored, just as with addParam, and 'h' has no value, so "$h" stays
    // and only 7 parameters are counted.
    oxMessage theMessage("$a $b $c $d $e $f $g $h", 'a', "1", 'b', "2", 'c', "3", 'd', "4", 'e', "5", 'f', "6", 'g',
                         "7", 'a', "not used");
    EXPECT_EQ(theMessage.getText(), "1 2 3 4 5 6 7 $h");
    EXPECT_EQ(theMessage.getParamCount(), 7u);
    theMessage.addParam('a', std::string("again"));
    EXPECT_EQ(theMessage.getParam('a'), "1");
    theMessage.setParam('a', std::string("new"));
    EXPECT_EQ(theMessage.getParam('a'), "new");
    // Nothing is cached: a parameter added after a first getText shows in the next one.
    theMessage.addParam('h', -8);
    theMessage.setParam('g', 7u);
    EXPECT_EQ(theMessage.getText(), "new 2 3 4 5 6 7 -8");
}

TEST(MessageText, NullAndEmptyTemplates) {
    // The cast picks the const char* constructor; a null template behaves like an empty one.
    oxMessage theMessage(static_cast<const char*>(nullptr));
    EXPECT_TRUE(theMessage.isEmpty());
    theMessage.addParam('a', std::string("x"));
    EXPECT_TRUE(theMessage.isEmpty());  // parameters are not considered
    EXPECT_EQ(theMessage.getText(), "");
    theMessage.setText("Text $a");
    EXPECT_FALSE(theMessage.isEmpty());
    EXPECT_EQ(theMessage.getText(), "Text x");
    // Clearing the template keeps the parameters; clear() is what drops them.
    theMessage.setText(nullptr);
    EXPECT_TRUE(theMessage.isEmpty());
    EXPECT_TRUE(theMessage.hasParam('a'));
    theMessage.clear();
    EXPECT_EQ(theMessage.getParamCount(), 0u);
}

TEST(MessageParams, QueriesAndListing) {
    oxMessage theMessage("Error opening file \"$f\".");
    theMessage.addParam('f', std::string("a.txt"));
    theMessage.addParam('e', std::string("No such file"));
    // The list is in ascending code order, "e" before "f", however the parameters were added; a
    // message without parameters gives "".
    EXPECT_EQ(theMessage.getParamList('&'), "e=No such file&f=a.txt");
    EXPECT_EQ(oxMessage("x").getParamList('&'), "");
    EXPECT_TRUE(theMessage.hasPlaceholder('f'));
    // hasPlaceholder looks only at the template: 'e' has a value but no "$e" in the text.
    EXPECT_FALSE(theMessage.hasPlaceholder('e'));
    // textEquals compares the template, not the filled text, and ignores letter case.
    EXPECT_TRUE(theMessage.textEquals("ERROR OPENING FILE \"$F\"."));
    EXPECT_FALSE(theMessage.textEquals("Error opening file"));

    char theCode = '?';
    std::string theValue = "untouched";
    // Indexes follow the code order, so index 0 is 'e'.
    ASSERT_TRUE(theMessage.getParamAt(0, theCode, theValue));
    EXPECT_EQ(theCode, 'e');
    EXPECT_EQ(theValue, "No such file");
    ASSERT_TRUE(theMessage.getParamAt(1, theCode, theValue));
    EXPECT_EQ(theCode, 'f');
    theCode = '?';
    theValue = "untouched";
    // An index out of range, including -1, gives false and leaves both outputs as they were.
    EXPECT_FALSE(theMessage.getParamAt(2, theCode, theValue));
    EXPECT_FALSE(theMessage.getParamAt(-1, theCode, theValue));
    EXPECT_EQ(theCode, '?');
    EXPECT_EQ(theValue, "untouched");
}

using MessageAssertTest = oxtest::AssertCaptureTest;

TEST_F(MessageAssertTest, MissingParameterIsReportedAndGivesTheEmptyText) {
    const oxMessage theMessage("x");
    // A missing code gives "" and files one assertion report.
    EXPECT_EQ(theMessage.getParam('z'), "");
    ASSERT_EQ(itsReports.size(), 1u);
    // rfind with position 0 checks that the report starts with this prefix; the line number after
    // it is not fixed.
    EXPECT_EQ(itsReports[0].rfind("Assertion failed.  File: messages/oxMessage, line: ", 0), 0u) << itsReports[0];
    EXPECT_NE(itsReports[0].find("Offending command: \"hasParam(inParamCode)\"."), std::string::npos) << itsReports[0];
}

TEST_F(MessageAssertTest, NumericParametersParseStrictly) {
    // A value outside the getter's range is reported; what it returns then is not relied on.
    struct Case {
        std::string value;
        std::optional<uint32_t> asUInt;
        std::optional<int32_t> asInt;
    };
    // Each getter accepts only values in its own range: "4294967295" fits only the unsigned one
    // and "-2147483648" only the signed one. The signed minimum is written as -2147483647 - 1
    // because 2147483648 does not fit an int. A leading space or an empty string fails both
    // getters.
    const std::vector<Case> theCases = {
        {"42", 42u, 42},
        {"0", 0u, 0},
        {"4294967295", 4294967295u, std::nullopt},
        {"-2147483648", std::nullopt, -2147483647 - 1},
        {"2147483647", 2147483647u, 2147483647},
        {"4294967296", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {" 5", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& theCase : theCases) {
        // The reports are cleared before each case, so the count below covers only this case's two
        // getters.
        itsReports.clear();
        const oxMessage theMessage("x", 'n', theCase.value);
        const uint32_t theUInt = theMessage.getParamAsUInt('n');
        const int32_t theInt = theMessage.getParamAsInt('n');
        if (theCase.asUInt) {
            EXPECT_EQ(theUInt, *theCase.asUInt) << theCase.value;
        }
        if (theCase.asInt) {
            EXPECT_EQ(theInt, *theCase.asInt) << theCase.value;
        }
        // One report is expected for each getter that the case marks as failing.
        const size_t theFailures = (theCase.asUInt ? 0 : 1) + (theCase.asInt ? 0 : 1);
        EXPECT_EQ(itsReports.size(), theFailures) << theCase.value;
        for (const std::string& theLine : itsReports) {
            EXPECT_NE(theLine.find("Offending command: \"false\"."), std::string::npos) << theLine;
        }
    }
}

// Templates are compared first. Only when they are equal are the parameters compared pair by pair,
// and a message that runs out of pairs first is the smaller.
TEST(MessageOrder, TemplatesThenParametersPairByPair) {
    const oxMessage theA("abc");
    EXPECT_TRUE(oxMessage("ab") < theA);  // a proper prefix is smaller
    EXPECT_FALSE(theA < oxMessage("ab"));
    EXPECT_TRUE(oxMessage("a") < oxMessage("\x80"));  // template bytes compare unsigned
    EXPECT_FALSE(theA < theA);

    const oxMessage theWithA("t", 'a', "1");
    const oxMessage theWithHigh("t", '\x80', "1");
    EXPECT_TRUE(theWithHigh < theWithA);  // codes compare signed
    // With equal templates, having no parameters sorts before having one.
    EXPECT_TRUE(oxMessage("t") < theWithA);
    EXPECT_TRUE(oxMessage("t", 'a', "1") < oxMessage("t", 'a', "\x80"));
    EXPECT_TRUE(oxMessage("t", 'a', "1") < oxMessage("t", 'a', "1", 'b', "0"));

    EXPECT_TRUE(theWithA == oxMessage("t", 'a', "1"));
    EXPECT_FALSE(theWithA == oxMessage("t", 'a', "2"));
    EXPECT_FALSE(theWithA == oxMessage("t"));
    // Unlike textEquals, equality is case-sensitive on the template.
    EXPECT_FALSE(theWithA == oxMessage("T", 'a', "1"));
}

// Trailing spaces are trimmed, but tabs and newlines before them are kept ("Tab\t " gives
// "Tab\t."). A period is added unless the text ends in ".", "?" or "!". After a closing quote,
// only a period inside it counts: "Stop!\"" still gets one.
TEST(ErrorMessageText, FinalPunctuation) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> theCases = {
        {"", ""},
        {"   ", ""},
        {"Object not registered.", "Object not registered."},
        {"Invalid Arguments", "Invalid Arguments."},
        {"Why?", "Why?"},
        {"Stop!", "Stop!"},
        {"Done.  ", "Done."},
        {"Name \"x.\"", "Name \"x.\""},
        {"Name \"x\"", "Name \"x\"."},
        {"Stop!\"", "Stop!\"."},
        {"Line\n", "Line\n."},
        {"Tab\t ", "Tab\t."},
    };
    for (const Case& theCase : theCases) {
        // A nonzero code, so that only the text decides the result.
        const oxErrorMessage theMessage(1, theCase.text.c_str());
        EXPECT_EQ(theMessage.getText(), theCase.expected) << '"' << theCase.text << '"';
        std::string theOut;
        EXPECT_EQ(theMessage.getText(theOut), theCase.expected);
    }
    // Punctuation is judged after substitution.
    EXPECT_EQ(oxErrorMessage(515, "Unable to connect to the server \"$s\".", 's', "alpha").getText(),
              "Unable to connect to the server \"alpha\".");
    // The value "ok!" ends the filled text with "!", so no period is added.
    EXPECT_EQ(oxErrorMessage(1, "Value $v", 'v', "ok!").getText(), "Value ok!");
}

TEST(ErrorMessageText, ByValueGetTextGoesThroughTheOverride) {
    const oxErrorMessage theError(293, "Invalid Arguments");
    const oxMessage& theBase = theError;
    // Called through an oxMessage reference, getText still adds the period, so the call reaches
    // oxErrorMessage's version.
    EXPECT_EQ(theBase.getText(), "Invalid Arguments.");
}

TEST(ErrorMessage, CodeEmptinessCopyAndEquality) {
    EXPECT_TRUE(oxErrorMessage().isEmpty());
    EXPECT_TRUE(oxErrorMessage(0, nullptr).isEmpty());
    // A message counts as empty when its code is 0 or its template is empty, whatever the other
    // holds.
    EXPECT_TRUE(oxErrorMessage(0, "Has text").isEmpty());
    EXPECT_TRUE(oxErrorMessage(261, "").isEmpty());
    EXPECT_FALSE(oxErrorMessage(261, "x").isEmpty());
    // The code is stored as 16 bits unsigned, so -1 reads back as 65535.
    EXPECT_EQ(oxErrorMessage(-1, "x").getErrorValue(), 65535);

    oxErrorMessage theMessage(1030, "Unable to connect to the server \"$s\". Too many open connections.", 's', "c1",
                              'x', "2", 's', "ignored");
    EXPECT_EQ(theMessage.getParam('s'), "c1");
    // The copy keeps its own code and parameters; later changes to the source do not reach it.
    const oxErrorMessage theCopy = theMessage;
    theMessage.setErrorValue(514);
    theMessage.setParam('s', std::string("changed"));
    EXPECT_EQ(theCopy.getErrorValue(), 1030);
    EXPECT_EQ(theCopy.getParam('s'), "c1");

    // Equality and order ignore the code.
    EXPECT_TRUE(oxErrorMessage(1, "a") == oxErrorMessage(2, "a"));
    EXPECT_FALSE(oxErrorMessage(1, "a") < oxErrorMessage(2, "a"));

    // clear() also resets the code to 0.
    theMessage.clear();
    EXPECT_EQ(theMessage.getErrorValue(), 0);
    EXPECT_EQ(theMessage.getParamCount(), 0u);
    EXPECT_TRUE(theMessage.isEmpty());

    // Filled step by step the way net objects do it.
    oxErrorMessage theStepwise;
    // A default-built message can be filled afterwards with a code, a template and parameters, in
    // that order.
    theStepwise.setErrorValue(770);
    theStepwise.setText("Invalid authority for user \"$u\".");
    theStepwise.addParam('u', std::string("admin"));
    EXPECT_FALSE(theStepwise.isEmpty());
    EXPECT_EQ(theStepwise.getText(), "Invalid authority for user \"admin\".");
}

}  // namespace
