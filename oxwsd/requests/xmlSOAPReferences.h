#pragma once
// What SOAP's encodings make of a request, decided here alone for every reader of it (the
// pass that finds the session a body names, the resolution of multi-references and the
// check of the relayed command):
// - which attribute is a reference, and which an id that references name: an attribute
//   whose local name is "href" (SOAP 1.1's reference: one to an element of the request when
//   its value is "#" and an id; any other value names none the daemon could resolve), "ref"
//   (the SOAP 1.2 encoding's reference, which the daemon does not resolve) or "id",
//   whatever its prefix or none, as SOAP stacks take them ("x:id" is an id); a namespace
//   declaration ("xmlns:id") is none of them. SOAP 1.2 knows no "href": a reader of a SOAP
//   1.2 envelope takes it for an attribute beside an empty value (refused there);
// - which element of a Body is the command: its first element, as a standard SOAP server
//   reads it. SOAP stacks differ on elements that the SOAP encoding (1.1 or 1.2, whatever
//   the prefix) marks as no root of the call ("root" as 0 or false): some pass over them to
//   the next element, others take the first element whatever it says. A first element so
//   marked, or marked with a "root" that reads as neither, is refused; the targets of
//   references stand after the command;
// - whether an element is marked nil: its "nil" of the XML Schema instance namespace, by
//   the declaration in force for its prefix, as true or 1.
// Prefixes are read by the declarations in force where the attribute stands (Scope).

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tinyxml.h>

class xmlSOAPReferences {
public:
    xmlSOAPReferences() = delete;

    static constexpr std::string_view kSOAP11Encoding = "http://schemas.xmlsoap.org/soap/encoding/";
    static constexpr std::string_view kSOAP12Encoding = "http://www.w3.org/2003/05/soap-encoding";
    static constexpr std::string_view kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
    static constexpr std::string_view kReferenceName = "href";
    static constexpr std::string_view kEncodedReferenceName = "ref";
    static constexpr std::string_view kIdName = "id";

    static constexpr const char* kEncodedReferenceText =
        "The request's \"$n\" refers to \"$r\" with a \"ref\" (the SOAP 1.2 encoding's reference), which is not "
        "resolved: give the value in its place.";
    static constexpr const char* kSOAP12HrefText =
        "The request's \"$n\" refers to \"$r\" with \"href\", which is no reference in SOAP 1.2: give the value "
        "in its place.";
    static constexpr const char* kEmptyPrefixText =
        "The request's \"$n\" declares the prefix \"$r\" with no namespace, which XML 1.0's namespaces do not "
        "allow: a prefix cannot be undeclared.";
    static constexpr const char* kRootText =
        "The request's \"$n\" gives the SOAP encoding's \"root\" as \"$r\", which reads as neither 0 nor 1.";
    static constexpr const char* kNotRootCommandText =
        "The request's \"$n\" is marked as no root of the call (\"$r\"): the SOAP Body's first element is the "
        "command and must not be marked as no root.";

    // The namespace declarations in force where a walk down a document stands. The walk
    // tells it of each element it reaches with the element's depth (the root's 1): what the
    // elements at that depth and below declared ends there. The names and values it is given
    // must outlive their use (attributes of a tree that stays, a text that stays).
    class Scope {
    public:
        // The element at inDepth begins, with no declaration of its own yet.
        void begin(int inDepth);
        // An attribute of the element that begun last: a prefix's declaration ("xmlns:p"), or
        // the default namespace's ("xmlns"), is in force from here on. False for a prefix's
        // declaration with no namespace ("xmlns:p=\"\""), which XML 1.0's namespaces do not
        // allow: one reader takes the prefix as unbound there, another keeps the outer
        // binding (it is in force as unbound all the same).
        bool declare(std::string_view inName, std::string_view inValue);
        // begin() and declare() for every attribute of a tree's element; false where
        // declare() says false for one of them (refuseEmptyPrefix names it).
        bool enter(const TiXmlElement& inElement, int inDepth);
        // The declarations of the element's ancestors, the outermost first; the depth that
        // the element has then.
        int enterAncestorsOf(const TiXmlElement& inElement);
        // The namespace that the nearest declaration of the prefix gives (perhaps empty);
        // null when none is in force.
        const std::string_view* find(std::string_view inPrefix) const;
        // An attribute's namespace (by the declaration in force for its prefix) and local
        // name; an empty namespace for a name without a prefix or whose prefix is not declared.
        std::pair<std::string_view, std::string_view> qualified(std::string_view inName) const;
        // An element's: as an attribute's, but a name without a prefix is in the default
        // namespace in force (empty when none is).
        std::pair<std::string_view, std::string_view> qualifiedElement(std::string_view inName) const;

    private:
        // Each prefix's declarations in force, the nearest last (the default namespace's under
        // the empty prefix); the prefixes in the order declared, with the depth of the
        // element that declared them.
        std::unordered_map<std::string_view, std::vector<std::string_view>> itsInForce;
        std::vector<std::pair<int, std::string_view>> itsDeclared;
        int itsDepth = 0;
    };

    // What an attribute is to SOAP's references.
    enum class Role {
        other,
        // An "id", whatever its prefix: the element may be named by references.
        id,
        // An "href", whatever its prefix: the element stands for the content of the element
        // it names.
        reference,
        // A "ref", whatever its prefix (the SOAP 1.2 encoding's): a reference the daemon does
        // not resolve.
        encodedReference,
        // An encoding's "root" as 0 or false: the element is no root of the call.
        notRoot,
        // An encoding's "root" as 1 or true.
        root,
        // An encoding's "root" that reads as neither.
        unreadableRoot,
    };
    static Role roleOf(std::string_view inName, std::string_view inValue, const Scope& inScope);
    // The role that an attribute's name alone gives it (an id or a reference, whatever its
    // prefix); other for every other name.
    static Role markOf(std::string_view inName);

    // The attributes of an element, each name and value, as a tree or a text gives them.
    using Attributes = std::vector<std::pair<std::string_view, std::string_view>>;
    // Of a tree's element (views into the tree).
    static void attributesOf(const TiXmlElement& inElement, Attributes& outAttributes);

    // How an element of a Body stands by what its attributes say of it as a root of the
    // call: unmarked, marked as a root, marked as no root (the targets of references), or
    // marked unreadably or both ways, which two readers may read otherwise. outRoot, when
    // given, receives the value of the last root read.
    enum class Standing { unmarked, rootMarked, notRoot, unreadable };
    static Standing standingOf(const Attributes& inAttributes, const Scope& inScope,
                               std::string_view* outRoot = nullptr);

    // The element's first attribute of the role (markOf), null when it carries none.
    static const TiXmlAttribute* markedAs(const TiXmlElement& inElement, Role inRole);
    // Whether the element is a reference (carries an "href"), and the id a reference names:
    // its value after a "#"; null when it names no element of the request.
    static bool isReference(const TiXmlElement& inElement) { return markedAs(inElement, Role::reference) != nullptr; }
    static const char* namedId(const TiXmlElement& inReference);
    // The reference's value as the client wrote it (empty when the element is none).
    static std::string referenceOf(const TiXmlElement& inElement);
    // The element's id; null when it carries none.
    static const char* idOf(const TiXmlElement& inElement);
    // Whether the attribute is the schema instance's "nil" (by the declarations in force),
    // and whether it marks its element nil (true or 1, blanks around them collapsing).
    static bool isNilMark(std::string_view inName, const Scope& inScope);
    static bool marksNil(std::string_view inValue);

    // Why the first element of a Body, of these attributes (the declarations in force
    // where it stands), cannot be the command: null when it can; else the text of its
    // refusal, kNotRootCommandText when the encoding marks it as no root, kRootText when
    // its "root" reads as neither. outRoot receives the value of the root read.
    static const char* commandRefusal(const Attributes& inAttributes, const Scope& inScope, std::string_view& outRoot);
    // The command of a SOAP Body: its first element; null when there is none. Throws 293
    // when commandRefusal refuses it, naming the element and the root's value.
    static TiXmlElement* commandOf(const TiXmlElement& inBody);

    // Throws 293 with kEmptyPrefixText, naming the element and the first prefix that it
    // declares with no namespace.
    [[noreturn]] static void refuseEmptyPrefix(const TiXmlElement& inElement);

    // Throws 293 with kEncodedReferenceText, naming the element and the reference.
    [[noreturn]] static void refuseEncodedReference(const TiXmlElement& inElement, const std::string& inReference);

    // The attributes of a start tag in a text (from its "<" to its ">"), each name and value
    // as XML reads them where they are plain. False where they are not (an entity, a "<" or
    // a blank other than a space in a value, a value without quotes, attributes without a
    // blank between them, a name of other characters, other blanks than XML's): the text's
    // reader then knows nothing of them.
    static bool readStartTag(std::string_view inTag, Attributes& outAttributes);
};
