#pragma once
// The session that a web-service request names in its body, found where request dispatch
// reads it, with the names compared as dispatch compares them (the name tests below are the
// ones dispatch uses):
// - SOAP: the Envelope and its first Body as xmlSOAPEnvelope reads them (by namespace and
//   local name), the command (the Body's first element, as xmlSOAPReferences reads it) and
//   of the command's children the first "session" (with any prefix when the command has one,
//   for dispatch strips the prefixes of a prefixed command's elements), unless it is a
//   reference: its value is then what the reference resolves to. Where dispatch refuses what
//   the pass has read so far (an Envelope or Body that readers could read otherwise, a
//   reference on one of them or on the command, a command marked as no root, a byte order
//   mark of UTF-16 or UTF-32, a document type or a processing instruction, a prefix declared
//   with no namespace) the body names no session here; so too where the attributes of these
//   elements cannot be read plainly. What follows the session (a second Body), and what its
//   XML reader finds not well-formed, is dispatch's to refuse;
// - JSON-RPC: the member "params" of the call (any ASCII case) and its member "session".
// Before the body's tree is built, the measurement of the body (oxXMLShape) finds it in the
// same pass: it takes a session only where it is plain text (no entities, escapes, markup
// or blanks in it, at most kLongestSession characters), as the tree then holds it; any other
// body names none here, so that a request is never taken for a session's that dispatch
// would not run under it.

#include <cstddef>
#include <string>
#include <string_view>

#include "requests/xmlSOAPEnvelope.h"
#include "requests/xmlSOAPReferences.h"
#include "util/oxXMLShape.h"

class xmlBodySession : public oxXMLShape::Observer {
public:
    // A session id longer than this is none that the daemon gave out.
    static constexpr size_t kLongestSession = 128;
    static constexpr const char* kSessionName = "session";
    // How an XML declaration begins.
    static constexpr std::string_view kDeclarationOpen = "<?xml";

    // --- The names, as request dispatch compares them ------------------------------------
    // A JSON-RPC call's member that carries the command: "params", ASCII case ignored.
    static bool isParams(std::string_view inName);
    // The command's parameter that names its session.
    static bool isSession(std::string_view inName) { return inName == kSessionName; }

    // Measures the body of the form (an xmlRequestForm::requestForm; inText from its first
    // character that is not blank) under inLimits, and finds the session it names in the
    // same pass: outSession, empty when it names none.
    static oxXMLShape measure(const char* inText, int inForm, oxXMLShape::Limits inLimits, std::string& outSession);

    // A finder for a body of the form (an xmlRequestForm::requestForm); forms other than
    // SOAP and JSON-RPC name no session in the body.
    explicit xmlBodySession(int inForm);

    // The session found, empty when the body names none (or the pass ended before it).
    const std::string& session() const { return itsSession; }

    void xmlStart(const char* inTag, const char* inEnd, int inLevel) override;
    void xmlEnd(int inLevel) override;
    void xmlMarkup(std::string_view inMarkup, bool inLeading) override;
    void jsonName(std::string_view inName, int inDepth) override;
    void jsonValue(std::string_view inToken, bool inScalar, int inDepth) override;
    void jsonEnd(int inDepth) override;

private:
    // A session id as the tree will hold it: plain text of a sensible length.
    static bool isPlain(std::string_view inText);
    void found(std::string_view inSession);
    // SOAP: reads the attributes of an element on the way to the session (false when they
    // cannot be read plainly, or when one declares a prefix with no namespace) and enters
    // its declarations.
    bool enter(const char* inTag, const char* inEnd, int inLevel);
    // Whether the element entered last is a reference.
    bool refers() const;

    std::string itsSession;
    // SOAP: the levels matched (1 the envelope, 2 its Body, 3 the command); JSON-RPC: the
    // steps below.
    int itsStep = 0;
    std::string_view itsNamespace;  // the envelope's
    bool itsCommandPrefixed = false;
    // The attributes of the element entered last, and the declarations in force (both
    // point into the body's text).
    xmlSOAPReferences::Attributes itsAttributes;
    xmlSOAPReferences::Scope itsScope;
    static constexpr int kParamsNamed = 1;
    static constexpr int kInParams = 2;
    static constexpr int kSessionNamed = 3;
};
