#pragma once
// What the tree of an XML or JSON text will hold, found in one pass over the text before
// any tree is built: its elements, attributes and other nodes (texts, comments,
// declarations), its deepest nesting, the most attributes of one element, the longest text,
// and from these the memory that the tree will take. The counts never fall short of what
// TinyXML builds of an XML text, or a reader that keeps the blanks of an element without
// child elements (a text of blanks before an end tag or a CDATA section), or the JSON
// mapping (arrays wrapped, types added) of a JSON text, so that a text within the limits
// costs no more than its shape says.
//
// The pass stops at the first limit that the text passes: a refused text costs no more
// than the part of it that was read. A probe is asked every kProbeInterval bytes, so that
// the pass ends soon after the client it reads for has gone.
//
// Where this lexer and TinyXML could read a text two ways (attributes without a blank
// between them, other blanks than TinyXML's), the counts err toward more, never fewer:
// every "=" outside a quoted value counts as an attribute.
//
// Markup is told apart as TinyXML's parse tells it: a start tag is "<" and a letter (any
// byte above 0x7E counts as one) or "_"; comments, CDATA sections and end tags by their
// marks; any other markup (a declaration, a processing instruction, a document type, "<"
// and anything else) is read up to its first ">".
//
// A caller that looks for something in the text watches the same pass (Observer): it is
// told of each start and end tag and each other markup, or each JSON member's name, value
// and closing, until it says it has seen enough. The pass itself knows no document kind.
// An observer may throw: the pass holds nothing that needs undoing.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/oxXMLUtil.h"

class oxXMLShape {
public:
    enum class Verdict { fits, tooDeep, tooManyAttributes, tooLarge, abandoned };

    // Watches a pass for the structure it reads; told nothing more once done() said so.
    class Observer {
    public:
        virtual ~Observer() = default;
        // XML: a start tag from its "<" to its ">" at inEnd ("/>" for an empty element)
        // opens level inLevel (the root's is 1); an end tag leaves the depth at inLevel.
        virtual void xmlStart(const char* inTag, const char* inEnd, int inLevel) = 0;
        virtual void xmlEnd(int inLevel) = 0;
        // XML: markup other than a tag, a comment or a CDATA section, from its "<" to its
        // first ">" (to the text's end when none follows); inLeading when it begins the text.
        virtual void xmlMarkup(std::string_view inMarkup, bool inLeading) = 0;
        // JSON: a member's name (its quotes taken off) at inDepth (the root object's
        // members are at 1); a value, a word as written (inScalar) or an object or array
        // opening at inDepth; a level closes, leaving the depth at inDepth.
        virtual void jsonName(std::string_view inName, int inDepth) = 0;
        virtual void jsonValue(std::string_view inToken, bool inScalar, int inDepth) = 0;
        virtual void jsonEnd(int inDepth) = 0;
        bool isDone() const { return itsDone; }

    protected:
        void done() { itsDone = true; }

    private:
        bool itsDone = false;
    };

    struct Limits {
        int depth = oxXMLUtil::kMaxNesting;
        uint32_t attributesPerElement = UINT32_MAX;
        // Of treeBytes(): the pass ends as soon as the part read so far would take more.
        uint64_t treeBytes = UINT64_MAX;
        // True ends the pass (abandoned); null: never asked.
        std::function<bool()> gone;
        // Told of the structure while it is not done; null: nobody watches.
        Observer* observer = nullptr;
    };

    // Heap bytes of the parts of a TinyXML tree (STL strings, 64-bit glibc), measured and
    // rounded up: an element with its attribute set, an attribute, a text or other node.
    // Names and texts longer than a string holds in place come on top: TinyXML builds a
    // text a character at a time, its string doubling as it grows, so that a text takes up
    // to three times its bytes while it is read; the JSON mapping's strings are copies of
    // their size, taken twice their bytes with what the small ones lose to the allocator.
    static constexpr uint64_t kElementBytes = 240;
    static constexpr uint64_t kAttributeBytes = 144;
    static constexpr uint64_t kNodeBytes = 144;
    static constexpr uint64_t kXMLBytesPerByte = 3;
    static constexpr uint64_t kJSONBytesPerByte = 2;
    // Copies of a JSON string that the mapping holds at once while it reads it (the lexer's
    // token, which may hold twice the string, and two copies on the way to its text).
    static constexpr uint64_t kJSONStringCopies = 4;
    static constexpr uint64_t kProbeInterval = 1 << 20;

    // The shape of an XML text as TinyXML parses it (null: empty).
    static oxXMLShape ofXML(const char* inText, const Limits& inLimits);
    // The shape of a JSON text as the JSON mapping builds it with arrays wrapped and types
    // added (null: empty).
    static oxXMLShape ofJSON(const char* inText, const Limits& inLimits);

    Verdict verdict() const { return itsVerdict; }
    // The memory that building the tree takes at its peak: the tree, and for JSON the copies
    // of its longest string while it is read (of the part read, when the pass ended early).
    uint64_t treeBytes() const;

    uint64_t elements() const { return itsElements; }
    // XML: the level of every element and other node (the root's is 1), summed.
    uint64_t levels() const { return itsLevels; }
    uint64_t attributes() const { return itsAttributes; }
    // Texts, CDATA sections, comments, declarations and other markup.
    uint64_t otherNodes() const { return itsOtherNodes; }
    // Bytes read: the whole text when the pass came to its end.
    uint64_t bytes() const { return itsBytes; }
    uint32_t mostAttributes() const { return itsMostAttributes; }
    // The longest text, CDATA section, comment or attribute value (JSON: string), in bytes.
    uint64_t longestText() const { return itsLongestText; }

    // The heap that a copy of the subtree of inNode takes (its nodes, their names, texts and
    // attributes at their sizes), and the subtree's depth (inNode itself is 1).
    static uint64_t copyBytes(const TiXmlNode* inNode, int& outDepth);

private:
    // One pass over a text: the limits, the shape being counted, the checks after each step.
    class Pass;

    Verdict itsVerdict = Verdict::fits;
    uint64_t itsElements = 0;
    uint64_t itsLevels = 0;
    uint64_t itsAttributes = 0;
    uint64_t itsOtherNodes = 0;
    uint64_t itsBytes = 0;
    uint32_t itsMostAttributes = 0;
    uint64_t itsLongestText = 0;
    uint64_t itsBytesPerByte = kXMLBytesPerByte;
    uint64_t itsStringCopies = 0;  // of the reading: JSON string copies that come and go
};
