/*
 * Checks the text form of oxProperties, which writes each entry as an element <Key value="..." />.
 * toString and operator<< write it, and fromString reads it back. For several named stores,
 * writeSections and readSections put each store between a start and an end tag carrying its name.
 * Each read case starts from an empty store, so entriesOf shows exactly what a read added,
 * including what a failed read kept before it stopped.
 */
#include "util/oxProperties.h"

#include <gtest/gtest.h>

#include "oxPropertiesTestSupport.h"

#include <list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using oxpropertiestest::Entries;
using oxpropertiestest::entriesOf;

// EXPECT_TRUE records a failed toString without stopping, so the text is still returned for the
// later checks.
std::string textOf(const oxProperties& inStore) {
    std::string theText;
    EXPECT_TRUE(inStore.toString(theText, true));
    return theText;
}

TEST(PropertiesText, WritesTheFormByteForByte) {
    oxProperties theStore;
    theStore.setProperty("Level", "3");
    theStore.setProperty("Path", "a&b");
    EXPECT_EQ(textOf(theStore), "<Level value=\"3\" />\n<Path value=\"a&amp;b\" />\n");
    std::string theFlat;
    ASSERT_TRUE(theStore.toString(theFlat, false));
    // Without line breaks, only the newlines after each element go; the escaping stays the same.
    EXPECT_EQ(theFlat, "<Level value=\"3\" /><Path value=\"a&amp;b\" />");
    std::ostringstream theStream;
    theStream << theStore;
    EXPECT_EQ(theStream.str(), textOf(theStore));
}

struct EncodingCase {
    std::string value;
    std::string written;
    std::string readBack;
};

TEST(PropertiesText, ValueEncodingAndRoundTrip) {
    // The value holds a quote and the text of another element. It must come out escaped, so that
    // reading yields one value and no second key.
    const std::string theInjection = "&#x\" /><Arguments value=\"-d /tmp";
    const std::vector<EncodingCase> theCases = {
        {"line\nfeed", "line&#x0A;feed", "line\nfeed"},
        {"C:\\dir", "C:&#x5C;dir", "C:\\dir"},
        {"caf\xE9", "caf&#xE9;", "caf\xE9"},
        {"a\tb", "a\tb", "a\tb"},
        {"\x01\x1F\x7F", "&#x01;&#x1F;&#x7F;", "\x01\x1F\x7F"},
        {"<'\">", "&lt;&apos;&quot;&gt;", "<'\">"},
        {"&#x41;", "&#x41;", "A"},
        {"x&#x10FFFF;y", "x&#x10FFFF;y", "x\xFFy"},
        {"a&b", "a&amp;b", "a&b"},
        {"&amp;", "&amp;amp;", "&amp;"},
        {"&#65;", "&amp;#65;", "&#65;"},
        {"&#x;", "&amp;#x;", "&#x;"},
        {"&#x1234567;", "&amp;#x1234567;", "&#x1234567;"},
        {"&#x41", "&amp;#x41", "&#x41"},
        {theInjection, "&amp;#x&quot; /&gt;&lt;Arguments value=&quot;-d /tmp", theInjection},
    };
    // The written form turns backslash, control bytes and bytes from 0x7F up into two-digit hex
    // references, and leaves a tab as it is. A well-formed hex reference such as "&#x41;" is
    // written unchanged, so it reads back decoded as "A", and "&#x10FFFF;" reads back as byte
    // 0xFF. A decimal, empty, seven-digit or unterminated reference gets its '&' escaped and
    // survives.
    for (const EncodingCase& theCase : theCases) {
        oxProperties theStore;
        theStore.setProperty("Key", theCase.value);
        const std::string theText = textOf(theStore);
        EXPECT_EQ(theText, "<Key value=\"" + theCase.written + "\" />\n") << theCase.value;

        oxProperties theRead;
        EXPECT_TRUE(theRead.fromString(theText.c_str())) << theText;
        EXPECT_EQ(entriesOf(theRead), (Entries{{"Key", theCase.readBack}})) << theText;
    }
}

TEST(PropertiesText, ValueEndsAtZeroByte) {
    oxProperties theStore;
    theStore.setProperty("Key", std::string("ab\0cd", 5));
    // The written value stops at the zero byte, dropping "cd".
    EXPECT_EQ(textOf(theStore), "<Key value=\"ab\" />\n");
}

struct ReadCase {
    const char* text;
    bool result;
    Entries entries;
};

TEST(PropertiesText, ReaderAcceptsAndRejects) {
    // A leading declaration gives success with no entries. Blanks around '=', tabs and CRLF are
    // accepted. A blank after '<' or stray words end the read with success, keeping what came
    // before. A "Value" attribute, single quotes, a missing "/>", an unclosed value or element,
    // "--" inside a comment, "--->" and a DOCTYPE make it fail. Reading decodes named and numeric
    // references but lets a bare '&' pass. A later key that differs in case only replaces the
    // value.
    const std::vector<ReadCase> theCases = {
        {"", true, {}},
        {" \n\t<!-- only a comment -->\n", true, {}},
        {"<?xml version='1.0'?>\n<A value=\"1\" />", true, {}},
        {"<A value=\"1\" />\n<B value=\"2\" />", true, {{"A", "1"}, {"B", "2"}}},
        {"<A value = \"1\"   />\r\n<B\tvalue=\t\"2\"/>", true, {{"A", "1"}, {"B", "2"}}},
        {"<A value=\"1\" />< B value=\"2\" />", true, {{"A", "1"}}},
        {"<A value=\"1\" />\n<B Value=\"2\" />\n<C value=\"3\" />", false, {{"A", "1"}}},
        {"<A value=\"1\" />\n<B value='2' />", false, {{"A", "1"}}},
        {"<A value=\"1\" />\n<B value=\"2\">", false, {{"A", "1"}}},
        {"<A value=\"1\" />\n<B value=\"2", false, {{"A", "1"}}},
        {"<A value=\"1\" />\n<B", false, {{"A", "1"}}},
        {"<A value=\"1\" />\n<!-- a -- b -->", false, {{"A", "1"}}},
        {"<A value=\"1\" />\n<!-- a --->", false, {{"A", "1"}}},
        {"<!DOCTYPE x>\n<A value=\"1\" />", false, {}},
        {"<!-- c --><A value=\"1\" /><!---->", true, {{"A", "1"}}},
        {"<A value=\"1\" />\nstray words <B value=\"2\" />", true, {{"A", "1"}}},
        {"<A value=\"a&b &lt; &#65;&#x42;\" />", true, {{"A", "a&b < AB"}}},
        {"<A value=\"two\nlines <x>\" />", true, {{"A", "two\nlines <x>"}}},
        {"<A:b-c.d_e value=\"1\" />", true, {{"A:b-c.d_e", "1"}}},
        {"<A value=\"1\" /><a value=\"2\" />", true, {{"A", "2"}}},
    };
    for (const ReadCase& theCase : theCases) {
        oxProperties theStore;
        // Both the result and the entries are checked, so a failing case also pins down how much
        // was read before the stop.
        EXPECT_EQ(theStore.fromString(theCase.text), theCase.result) << theCase.text;
        EXPECT_EQ(entriesOf(theStore), theCase.entries) << theCase.text;
    }
}

TEST(PropertiesText, ReadAddsToTheStoreAndResetsTheModifiedFlag) {
    oxProperties theStore;
    theStore.setProperty("Old", "1");
    // A read that adds nothing leaves the flag clear, although setProperty had set it.
    EXPECT_TRUE(theStore.fromString("<!-- nothing -->"));
    EXPECT_FALSE(theStore.isModified());
    // A read that adds an entry leaves the flag set, and the entry goes after those already held.
    EXPECT_TRUE(theStore.fromString("<New value=\"2\" />"));
    EXPECT_TRUE(theStore.isModified());
    EXPECT_EQ(entriesOf(theStore), (Entries{{"Old", "1"}, {"New", "2"}}));
    // A null text throws std::logic_error rather than returning false.
    EXPECT_THROW(theStore.fromString(nullptr), std::logic_error);
}

TEST(PropertiesText, SectionsRoundTrip) {
    std::list<oxProperties> theStores(2);
    theStores.front().setName("First");
    theStores.front().setProperty("A", "1");
    theStores.back().setName("Second");
    theStores.back().setProperty("B", "x<y");

    std::ostringstream theOut;
    // With true, a declaration line comes first, then each store's name as a start and end tag
    // around its entries, one per line.
    ASSERT_TRUE(oxProperties::writeSections(theOut, theStores, true));
    EXPECT_EQ(theOut.str(),
              "<?xml version='1.0'?>\n<First>\n<A value=\"1\" />\n</First>\n"
              "<Second>\n<B value=\"x&lt;y\" />\n</Second>\n");

    std::istringstream theIn(theOut.str());
    std::list<oxProperties> theRead;
    ASSERT_TRUE(oxProperties::readSections(theIn, theRead));
    ASSERT_EQ(theRead.size(), 2u);
    // The == check compares names too, so the names must survive the round trip.
    EXPECT_TRUE(theRead.front() == theStores.front());
    EXPECT_TRUE(theRead.back() == theStores.back());
}

TEST(PropertiesText, SectionReaderFailures) {
    // Each text is paired with the number of stores read before the failure. In "</s>" the end tag
    // matches "S" without case, so one store is read before the unclosed "<T>" fails.
    const std::vector<std::pair<const char*, size_t>> theCases = {
        {"<?xml version='1.0'", 0},  {"<S><A value=\"1\" /></T>", 0}, {"<S><A value=\"1\" /></s>\n<T>", 1},
        {"<S><A value=\"1\" />", 0}, {"<S><A value='1' /></S>", 0},   {"<!-- c --><S></S><!DOCTYPE>", 1},
    };
    for (const auto& [theText, theCount] : theCases) {
        std::istringstream theIn(theText);
        std::list<oxProperties> theRead;
        EXPECT_FALSE(oxProperties::readSections(theIn, theRead)) << theText;
        EXPECT_EQ(theRead.size(), theCount) << theText;
    }
    std::istringstream theEmpty("  <?xml version='1.0'?>  ");
    std::list<oxProperties> theRead;
    // Blanks and a declaration alone are a valid read of no stores.
    EXPECT_TRUE(oxProperties::readSections(theEmpty, theRead));
    EXPECT_TRUE(theRead.empty());
}

}  // namespace
