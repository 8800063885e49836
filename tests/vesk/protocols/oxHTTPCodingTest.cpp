/*
 * Checks the text codings of the HTTP helpers against fixed tables: URL escaping and unescaping,
 * the encoded length of a decoded prefix, query strings, URL splitting and joining, method words,
 * Base64 and folding UTF-8 to single bytes. A second Base64 test compares the helper's output with
 * Python's own encoder, which runs on random bytes over a pipe. The last test checks that the
 * negotiate-auth hooks report no identity and how they format error codes.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "oxTestSupport.h"
#include "protocols/oxHTTP.h"
#include "protocols/oxNegotiateAuth.h"
#include "threads/oxExec.h"
#include "util/oxSysUtil.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the map in its own iteration order, so a comparison also checks the order in which
// parseQuery's map holds the entries.
Pairs entries(const oxHTTP::QueryMap& inQuery) { return Pairs(inQuery.begin(), inQuery.end()); }

TEST(HTTPCoding, UrlEncodeLeavesOnlyUnreservedBytes) {
    // Unreserved bytes (letters, digits, '-', '_', '.', '~') pass unchanged, and every other byte
    // becomes '%' and two upper-case hex digits. In the first case, ' ' gives %20, '/' gives %2F,
    // and each byte of the two-byte UTF-8 letter is escaped on its own.
    const std::pair<std::string, std::string> kCases[] = {
        {"a b/\xC3\xA4", "a%20b%2F%C3%A4"},           {"A-Z_a.z~0", "A-Z_a.z~0"}, {"", ""},
        {std::string("\0\xFF+%", 4), "%00%FF%2B%25"}, {"x=1&y", "x%3D1%26y"},
    };
    for (const auto& [theText, theEncoded] : kCases) {
        // urlEncode rewrites its argument in place as well as returning the result, so each case
        // works on a copy and checks both.
        std::string theCopy = theText;
        EXPECT_EQ(oxHTTP::urlEncode(theCopy), theEncoded);
        EXPECT_EQ(theCopy, theEncoded);
    }
}

TEST(HTTPCoding, UrlDecodeTakesOnlyWellFormedEscapes) {
    // Only '%' with two hex digits of either case is decoded, and anything else stays literal. In
    // "%%41", the first '%' is followed by '%4', so it is kept, and then %41 gives 'A'. '+' stays
    // '+'.
    const std::pair<std::string, std::string> kCases[] = {
        {"%41%4a%zz%4", "AJ%zz%4"},      {"a+b", "a+b"}, {"%", "%"}, {"%4", "%4"}, {"100%", "100%"}, {"%2e%2E", ".."},
        {"%00x", std::string("\0x", 2)}, {"%%41", "%A"},
    };
    // The text goes in as a C string, but the result is a std::string, so the decoded NUL in
    // "%00x" survives.
    for (const auto& [theText, theDecoded] : kCases)
        EXPECT_EQ(oxHTTP::urlDecode(theText.c_str()), theDecoded) << theText;
    std::string theOut = "kept:";
    // This overload appends to the string given, without clearing it first.
    EXPECT_TRUE(oxHTTP::urlDecode("%41", theOut));
    EXPECT_EQ(theOut, "kept:A");  // appended
    EXPECT_EQ(oxHTTP::urlDecode(static_cast<const char*>(nullptr)), "");
}

// The bytes of an encoded text that give the first bytes of its decoded form: a
// well-formed escape counts as one, anything else byte for byte.
TEST(HTTPCoding, EncodedLengthFollowsTheDecoding) {
    // decoded is how many decoded bytes are asked for, and encoded is how many input bytes produce
    // them. In "/%61pi/x" with 5, '/' takes 1 byte, "%61" takes 3, then 'p', 'i' and '/' take 1
    // each, so 5 decoded bytes take 7. A request past the end stops at the text's length ("ab", 5
    // gives 2).
    struct Case {
        std::string text;
        std::size_t decoded;
        std::size_t encoded;
    };
    const Case kCases[] = {
        {"/api/x", 5, 5}, {"/%61pi/x", 5, 7}, {"%2F%2f/", 2, 6}, {"%zz", 1, 1},   {"%4", 2, 2},
        {"%41", 1, 3},    {"%41", 0, 0},      {"ab", 5, 2},      {"%%41b", 2, 4}, {"/o%78ws/a", 5, 7},
    };
    for (const Case& theCase : kCases) {
        EXPECT_EQ(oxHTTP::encodedLength(theCase.text, theCase.decoded), theCase.encoded) << theCase.text;
        // What those bytes decode to is the decoded text's start.
        const std::string theDecoded = oxHTTP::urlDecode(theCase.text.c_str());
        EXPECT_EQ(oxHTTP::urlDecode(theCase.text.substr(0, theCase.encoded).c_str()),
                  theDecoded.substr(0, theCase.decoded))
            << theCase.text;
    }
}

// The expected orders show the map compares keys without regard to case and keeps equal keys in
// arrival order: A=1, a=2 and A= stay together before b. Empty segments and a lone "=" are
// dropped, but "=z" keeps an empty key. A value splits only at its first '=', and '+' is not a
// space.
TEST(HTTPCoding, ParseQuery) {
    const std::pair<std::string, Pairs> kCases[] = {
        {"a=1&b=x%3Dy&&=z&c", {{"", "z"}, {"a", "1"}, {"b", "x=y"}, {"c", ""}}},
        // A repeated key keeps each value in the order it came: its reader decides.
        {"A=1&a=2&b=3&A=", {{"A", "1"}, {"a", "2"}, {"A", ""}, {"b", "3"}}},
        {"", {}},
        {"&&&", {}},
        {"=", {}},
        {"x==1", {{"x", "=1"}}},
        {"session=ab%2Bc+d&Server=central", {{"Server", "central"}, {"session", "ab+c+d"}}},
        {"k%20ey=v%26", {{"k ey", "v&"}}},
    };
    for (const auto& [theText, theEntries] : kCases)
        EXPECT_EQ(entries(oxHTTP::parseQuery(theText.c_str())), theEntries) << theText;
    EXPECT_TRUE(oxHTTP::parseQuery(nullptr).empty());
}

TEST(HTTPCoding, MakeQueryEncodesKeysAndValuesInKeyOrder) {
    // Keys come out in map order and each key and value is URL-encoded. An empty value still
    // writes "c=".
    EXPECT_EQ(oxHTTP::makeQuery({}), "");
    EXPECT_EQ(oxHTTP::makeQuery({{"b", "x y"}, {"A", "1&2"}, {"c", ""}}), "A=1%262&b=x%20y&c=");
    // What makeQuery writes, parseQuery reads back.
    const oxHTTP::QueryMap theQuery{{"na me", "v=1"}, {"ä", "€"}};
    EXPECT_EQ(oxHTTP::parseQuery(oxHTTP::makeQuery(theQuery).c_str()), theQuery);
}

TEST(HTTPCoding, SplitAndMakeURL) {
    struct Case {
        // Each case gives a URL and the host, port and path that splitURL is expected to fill in.
        std::string url, host, port, path;
    };
    // The scheme is matched without regard to case and dropped. A missing port comes back empty, a
    // missing path comes back as "/", and the query stays in the path. The host ends at the first
    // ':'.
    const Case kCases[] = {
        {"HTTPS://host1:8111/api/v2", "host1", "8111", "/api/v2"},
        {"host1", "host1", "", "/"},
        {"http://h/", "h", "", "/"},
        {"Http://h:1/a/b?x=1", "h", "1", "/a/b?x=1"},
        {"https://[::1]:8111/x", "[", ":1]:8111", "/x"},  // a bracketed address is not kept together
        {"", "", "", "/"},
    };
    for (const Case& theCase : kCases) {
        // Each output starts as "old", which shows that splitURL overwrites it even where the
        // result is empty.
        std::string theHost = "old", thePort = "old", thePath = "old";
        oxHTTP::splitURL(theCase.url, theHost, thePort, thePath);
        EXPECT_EQ(theHost, theCase.host) << theCase.url;
        EXPECT_EQ(thePort, theCase.port) << theCase.url;
        EXPECT_EQ(thePath, theCase.path) << theCase.url;
    }
    // makeURL adds '/' before a path that lacks one, and leaves out the ':' for an empty port and
    // adds nothing for an empty path.
    EXPECT_EQ(oxHTTP::makeURL("host1", "", "api"), "host1/api");
    EXPECT_EQ(oxHTTP::makeURL("host1", "80", ""), "host1:80");
    EXPECT_EQ(oxHTTP::makeURL("host1", "8111", "/api/v2"), "host1:8111/api/v2");
}

TEST(HTTPCoding, MethodWordsAndCodes) {
    // Method codes run from 2 to 9. Words are matched whole and without regard to case, so "get"
    // is found but "GETS" is not. Codes outside that range, negative ones too, have no name.
    const std::pair<int32_t, const char*> kWords[] = {{2, "OPTIONS"}, {3, "GET"},    {4, "HEAD"},  {5, "POST"},
                                                      {6, "PUT"},     {7, "DELETE"}, {8, "TRACE"}, {9, "CONNECT"}};
    for (const auto& [theCode, theWord] : kWords) {
        EXPECT_STREQ(oxHTTP::getMethodName(theCode), theWord);
        EXPECT_EQ(oxHTTP::getMethodCode(theWord), theCode);
    }
    EXPECT_EQ(oxHTTP::getMethodCode("get"), httpGet);
    EXPECT_EQ(oxHTTP::getMethodCode("Delete"), httpDelete);
    EXPECT_EQ(oxHTTP::getMethodCode("BREW"), httpNone);
    EXPECT_EQ(oxHTTP::getMethodCode("GETS"), httpNone);
    for (int32_t theCode : {0, 1, 10, -1}) EXPECT_EQ(oxHTTP::getMethodName(theCode), nullptr) << theCode;
}

TEST(HTTPCoding, Base64KnownValues) {
    // RFC 4648 section 10.
    const std::pair<std::string, std::string> kCases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xFF\xFE", 3), "AP/+"},
    };
    for (const auto& [theBytes, theText] : kCases) {
        EXPECT_EQ(oxHTTP::base64Encode(theBytes.data(), theBytes.size()), theText);
        EXPECT_EQ(oxHTTP::base64Decode(theText.data(), theText.size()), theBytes);
    }
    // Characters outside the alphabet are skipped.
    const std::string theSpaced = "Zm9v\r\nYm Fy";
    EXPECT_EQ(oxHTTP::base64Decode(theSpaced.data(), theSpaced.size()), "foobar");
    // One line however long.
    const std::string theLong(3000, 'x');
    const std::string theEncoded = oxHTTP::base64Encode(theLong.data(), theLong.size());
    EXPECT_EQ(theEncoded.size(), 4000U);
    EXPECT_EQ(theEncoded.find_first_of("\r\n"), std::string::npos);
}

TEST(HTTPCoding, Base64AgreesWithPython) {
    // Random byte strings of every length class, hex to Python, its Base64 back.
    std::mt19937 theRandom(20261212);
    std::vector<std::string> theSamples;
    std::string theInput;
    // The step grows as theLength / 8, so every length from 0 to 8 is tried, then 10, 12, 14, 16,
    // then 19 and so on. This covers every remainder mod 3 many times over with few samples.
    for (size_t theLength = 0; theLength < 200; theLength += 1 + theLength / 8) {
        std::string theBytes(theLength, '\0');
        for (char& theByte : theBytes) theByte = static_cast<char>(theRandom() & 0xFF);
        theSamples.push_back(theBytes);
        std::string theHex;
        oxStringUtils::appendHex(theHex, reinterpret_cast<const uint8_t*>(theBytes.data()),
                                 static_cast<unsigned>(theBytes.size()));
        theInput += "x" + theHex + "\n";  // "x" keeps the empty sample a line of its own
    }
    const std::string theScript =
        "import base64,sys\n"
        "for line in sys.stdin:\n"
        "    print('x' + base64.b64encode(bytes.fromhex(line.strip()[1:])).decode())\n";
    oxExec theExec;
    std::ostringstream theOutput;
    // The timeout is 60000. Without a finished run there are no lines to compare, so the test
    // stops here.
    ASSERT_TRUE(theExec.run({oxtest::peerPython(), "-c", theScript}, theInput, &theOutput, 60000, nullptr));
    const std::vector<std::string> theLines = oxtest::splitLines(theOutput.str());
    ASSERT_EQ(theLines.size(), theSamples.size());
    for (size_t i = 0; i < theSamples.size(); ++i) {
        // Each line has the "x" marker removed before it is compared.
        const std::string thePython = theLines[i].substr(1);
        EXPECT_EQ(oxHTTP::base64Encode(theSamples[i].data(), theSamples[i].size()), thePython) << i;
        EXPECT_EQ(oxHTTP::base64Decode(thePython.data(), thePython.size()), theSamples[i]) << i;
    }
}

TEST(HTTPCoding, Utf8FoldsToSingleBytes) {
    // Code points up to U+00FF become one byte each, and higher ones are dropped whole. Overlong
    // forms, surrogates, lone lead bytes and stray continuation bytes are also dropped, byte run
    // by byte run. In the last case the overlong lead byte and all the continuation bytes after it
    // vanish.
    const std::pair<std::string, std::string> kCases[] = {
        {"caf\xC3\xA9", "caf\xE9"},
        {"\xE2\x82\xAC", ""},  // the euro sign is above 255
        {"a\xC3\xA4"
         "b",
         "a\xE4"
         "b"},
        {"\xC2\x80\xC2\x80\xC2\x80\xC2\x80\xC2\x80\xC2\x80\xC2\x80\xC2\x80", std::string(8, '\x80')},
        {"\xC3\xBF\xC4\x80", "\xFF"},  // U+00FF stays, U+0100 does not
        {"\xF0\x9F\x98\x80!", "!"},
        {"plain", "plain"},
        // Bytes that form no character are dropped: none of them may turn into one that a
        // strict reader of the body would not see (a quote, a NUL, a control).
        {"\xC0\xA2x", "x"},          // overlong '"'
        {"\xE0\x80\xA2x", "x"},      // overlong '"' in three bytes
        {"\xF0\x80\x80\xA2x", "x"},  // and in four
        {"\xC3", ""},                // a lone lead byte
        {"caf\xE9!", "caf!"},        // Latin-1 sent as UTF-8
        {"\x80x", "x"},              // a stray continuation byte
        {"\x01\xA2", "\x01"},        // ... after an ASCII byte
        {"\xED\xA0\x80x", "x"},      // a surrogate
        {"\xC1\x80\x80\x80\x80\x80\x80", ""},
    };
    for (const auto& [theText, theFolded] : kCases) {
        std::string theCopy = theText;
        // utf8ToLatin1 folds in place and returns the new length, so the copy is cut to that
        // length before it is compared.
        theCopy.resize(oxHTTP::utf8ToLatin1(theCopy.data(), static_cast<uint32_t>(theCopy.size())));
        EXPECT_EQ(theCopy, theFolded);
    }
}

TEST(NegotiateAuth, HooksReportNoIntegratedIdentity) {
    std::string theUser, theRealm, thePrincipal, theHost, thePassword, theDomain;
    EXPECT_FALSE(oxNegotiateAuth::getCurrentUser(theUser, theRealm, thePrincipal));
    EXPECT_FALSE(oxNegotiateAuth::getHostName(theHost));
    EXPECT_FALSE(oxNegotiateAuth::getLoginPassword("admin", thePassword, theDomain));
    // Outputs are left untouched by calls that fail.
    EXPECT_TRUE(theUser.empty() && theRealm.empty() && thePrincipal.empty() && theHost.empty() && thePassword.empty() &&
                theDomain.empty());
    // The code is written as lower-case hex without padding, so 255 gives "[0xff]", followed by
    // the system's text for that error.
    EXPECT_EQ(oxNegotiateAuth::formatErrorText(2), "[0x2] " + oxSysUtil::getErrorText(2));
    EXPECT_EQ(oxNegotiateAuth::formatErrorText(255), "[0xff] " + oxSysUtil::getErrorText(255));
    EXPECT_EQ(oxNegotiateAuth::formatErrorText(2), "[0x2] No such file or directory");
}

}  // namespace
