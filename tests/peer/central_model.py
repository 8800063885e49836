"""The stand-in central server's web service: its schema, commands, WSDL 1.1 document, HTML
documentation and the model's net form, written on their own from the format's definition.

The model is a small DNS service that covers every shape the web daemon handles: a list
and an item query whose answers hold object references, an Add and a Remove, a property
list (ArrayOfProperty), a derived type (DNSRecordWithAging, sent with xsi:type), an
enumeration (ZoneType), a property-definition query, the pre-login information, the two
downloads, Login and Logout, and one command in the namespace "ox".

Element names carry their prefixes literally ("s:element", "wsdl:definitions"); the
prefixes are bound by the attributes of "wsdl:definitions".

Net form of the model: the document (an XML declaration event, then the elements, with
each element's description as a "description" attribute) as an XML event stream ended by
tag 0, a u32 command count, per command in byte order of the names its name and namespace
as texts, and a u32 0.
"""

import struct
import xml.etree.ElementTree as ElementTree

import oxnetobjects as net

# The central server's strings: one byte a character, ISO-8859-1.
TEXT = "latin-1"
SERVICE_NS = "http://www.kestrane.com/webservices/"
SOAP_NS = "http://schemas.xmlsoap.org/wsdl/soap/"
SCHEMA_NS = "http://www.w3.org/2001/XMLSchema"
SOAP12_NS = "http://schemas.xmlsoap.org/wsdl/soap12/"
HTTP_NS = "http://schemas.xmlsoap.org/wsdl/http/"
WSDL_NS = "http://schemas.xmlsoap.org/wsdl/"
HTTP_TRANSPORT = "http://schemas.xmlsoap.org/soap/http"

DATE_TIME_TEXT = ("Legal time format is ( HH : MM[:SS[:TTT]][AM | PM] ). Legal date format depends on the "
                  "separator, for '-' the format is considered to be ( [yy]yy - mm - dd ), for '.' the format is "
                  "considered to be ( dd.mm.yy[yy] ) and for '/' the format is considered to be ( mm / dd / "
                  "yy[yy] ).")

UNBOUNDED = -1

# (name, type, minOccurs, maxOccurs) of a sequence member; types are "s:" or "tns:" names.
SESSION = ("session", "s:string", 1, 1)


def field(name, kind, min_occurs=1, max_occurs=1):
    return (name, kind, min_occurs, max_occurs)


# Named complex types: name -> (description, members). Derived types: name -> (base, description, members).
COMPLEX_TYPES = [
    ("Property", "A name and value pair.", [field("name", "s:string"), field("value", "s:string", 0)]),
    ("ArrayOfProperty", "A list of properties.", [field("property", "tns:Property", 0, UNBOUNDED)]),
    ("ArrayOfString", None, [field("string", "s:string", 0, UNBOUNDED)]),
    ("ArrayOfObjRef", None, [field("ref", "tns:ObjRef", 0, UNBOUNDED)]),
    ("DNSZone", "A DNS zone.", [
        field("ref", "tns:ObjRef", 0), field("name", "s:string"), field("type", "tns:ZoneType"),
        field("dynamic", "s:boolean", 0), field("dnsViewRef", "tns:ObjRef", 0), field("authority", "s:string", 0),
        field("customProperties", "tns:ArrayOfProperty", 0)]),
    ("ArrayOfDNSZone", None, [field("dnsZone", "tns:DNSZone", 0, UNBOUNDED)]),
    ("DNSRecord", "A DNS resource record.", [
        field("ref", "tns:ObjRef", 0), field("dnsZoneRef", "tns:ObjRef", 0), field("name", "s:string"),
        field("type", "s:string"), field("ttl", "s:string", 0), field("data", "s:string"),
        field("enabled", "s:boolean", 0)]),
    ("ArrayOfDNSRecord", None, [field("dnsRecord", "tns:DNSRecord", 0, UNBOUNDED)]),
    ("PropertyDefinition", "A custom property of an object type.", [
        field("name", "s:string"), field("type", "s:string"), field("objType", "tns:ObjectType", 0),
        field("system", "s:boolean", 0), field("mandatory", "s:boolean", 0),
        field("defaultValue", "s:string", 0), field("listItems", "tns:ArrayOfString", 0)]),
    ("ArrayOfPropertyDefinition", None, [field("propertyDefinition", "tns:PropertyDefinition", 0, UNBOUNDED)]),
    ("SignInOptions", "How users may sign in.", [field("form", "s:string", 0), field("saml", "s:string", 0)]),
]

DERIVED_TYPES = [
    ("DNSRecordWithAging", "tns:DNSRecord", "A DNS record with its aging data.",
     [field("aging", "s:unsignedInt"), field("lastRefresh", "tns:DateTime", 0)]),
]

# name -> (description, enumeration values)
SIMPLE_TYPES = [
    ("HexStr", "Hexadecimal encoded string.", []),
    ("IPOrHostname", "IPv4/IPv6 address or legal host name.", []),
    ("IPAddress", "IPv4/IPv6 address.", []),
    ("DateTime", DATE_TIME_TEXT, []),
    ("ObjRef", "Object reference.", []),
    ("ObjectType", "Object type name.", []),
    ("ZoneType", "The kind of a DNS zone.", ["Master", "Slave", "Stub", "Forward"]),
]

# Commands: (name, namespace, description, request members, response members)
COMMANDS = [
    ("Login", "", "Opens a session.", [
        field("server", "s:string", 0), field("loginName", "s:string", 0), field("password", "s:string", 0),
        field("authentication", "s:string", 0), field("singleSignon", "s:boolean", 0),
        field("replaceControlCharacters", "s:boolean", 0), field("unauthorizedAsForbidden", "s:boolean", 0)],
     [field("session", "s:string"), field("userName", "s:string", 0)]),
    ("Logout", "", "Ends a session.", [SESSION], []),
    ("GetDNSZones", "", "Lists DNS zones.", [
        SESSION, field("filter", "s:string", 0), field("limit", "s:int", 0), field("offset", "s:int", 0)],
     [field("dnsZones", "tns:ArrayOfDNSZone"), field("totalResults", "s:unsignedInt")]),
    ("GetDNSZone", "", "Gets one DNS zone.", [SESSION, field("dnsZoneRef", "tns:ObjRef")],
     [field("dnsZone", "tns:DNSZone")]),
    ("AddDNSZone", "", "Adds a DNS zone.", [SESSION, field("dnsZone", "tns:DNSZone"), field("saveComment", "s:string", 0)],
     [field("ref", "tns:ObjRef")]),
    ("RemoveObject", "", "Removes an object.", [
        SESSION, field("ref", "tns:ObjRef"), field("objType", "tns:ObjectType", 0),
        field("saveComment", "s:string", 0)], []),
    ("SetProperties", "", "Sets properties of an object.", [
        SESSION, field("ref", "tns:ObjRef"), field("properties", "tns:ArrayOfProperty"),
        field("saveComment", "s:string", 0)], []),
    ("GetDNSRecords", "", "Lists the records of a zone.", [
        SESSION, field("dnsZoneRef", "tns:ObjRef"), field("filter", "s:string", 0), field("limit", "s:int", 0),
        field("offset", "s:int", 0)],
     [field("dnsRecords", "tns:ArrayOfDNSRecord"), field("totalResults", "s:unsignedInt")]),
    ("GetPropertyDefinitions", "", "Lists the custom properties of an object type.", [
        SESSION, field("objType", "tns:ObjectType", 0), field("property", "s:string", 0)],
     [field("propertyDefinitions", "tns:ArrayOfPropertyDefinition")]),
    ("RemovePropertyDefinition", "", "Removes a custom property of an object type.", [
        SESSION, field("objType", "tns:ObjectType"), field("property", "s:string"),
        field("saveComment", "s:string", 0)], []),
    ("SetObjectAccess", "", "Sets who may reach objects.", [
        SESSION, field("objRefs", "tns:ArrayOfObjRef"), field("roleRef", "tns:ObjRef", 0),
        field("saveComment", "s:string", 0)], []),
    ("web_getPreLoginInfo", "", "Information for the login page.", [],
     [field("signInOptions", "tns:SignInOptions", 0), field("preferExternalAuth", "s:boolean", 0),
      field("centralServer", "s:string", 0), field("centralServerFixed", "s:boolean", 0),
      field("loginFootnote", "s:string", 0), field("ssoEnabled", "s:boolean", 0), field("version", "s:string", 0)]),
    ("GetReportFile", "", "Downloads the file of a report.", [SESSION, field("ref", "tns:ObjRef")], []),
    ("DownloadLogFile", "", "Downloads a log file.", [SESSION, field("logFile", "s:string", 0)], []),
    ("ox_GetSystemInfo", "ox", "Version and build of the central server.", [SESSION],
     [field("version", "s:string"), field("build", "s:unsignedInt")]),
]


def command_names():
    return sorted(name for name, *_ in COMMANDS)


def command_namespace(name):
    for command, namespace, *_ in COMMANDS:
        if command == name:
            return namespace
    return None


# --- The schema ---------------------------------------------------------------------------

def _sub(parent, tag, attributes, description=None, with_descriptions=False):
    element = ElementTree.SubElement(parent, tag)
    for key, value in attributes:
        element.set(key, value)
    if description and with_descriptions:
        element.set("description", description)
    return element


def _sequence(parent, members):
    sequence = ElementTree.SubElement(parent, "s:sequence")
    for name, kind, min_occurs, max_occurs in members:
        _sub(sequence, "s:element", [("name", name), ("minOccurs", str(min_occurs)),
                                     ("maxOccurs", "unbounded" if max_occurs == UNBOUNDED else str(max_occurs)),
                                     ("type", kind)])
    return sequence


def build_definitions(with_descriptions):
    """The "wsdl:definitions" element with the schema of every type and command."""
    root = ElementTree.Element("wsdl:definitions")
    for key, value in [("xmlns:soap", SOAP_NS), ("xmlns:s", SCHEMA_NS), ("xmlns:soap12", SOAP12_NS),
                       ("xmlns:http", HTTP_NS), ("xmlns:wsdl", WSDL_NS), ("xmlns:tns", SERVICE_NS),
                       ("targetNamespace", SERVICE_NS)]:
        root.set(key, value)
    types = ElementTree.SubElement(root, "wsdl:types")
    schema = _sub(types, "s:schema", [("elementFormDefault", "qualified"), ("targetNamespace", SERVICE_NS)])
    for name, description, values in SIMPLE_TYPES:
        simple = _sub(schema, "s:simpleType", [("name", name)], description, with_descriptions)
        restriction = _sub(simple, "s:restriction", [("base", "s:string")])
        for value in values:
            _sub(restriction, "s:enumeration", [("value", value)])
    for name, description, members in COMPLEX_TYPES:
        _sequence(_sub(schema, "s:complexType", [("name", name)], description, with_descriptions), members)
    for name, base, description, members in DERIVED_TYPES:
        derived = _sub(schema, "s:complexType", [("name", name)], description, with_descriptions)
        content = ElementTree.SubElement(derived, "s:complexContent")
        _sequence(_sub(content, "s:extension", [("base", base)]), members)
    for name, _namespace, description, request, response in COMMANDS:
        for element_name, members in ((name, request), (name + "Response", response)):
            element = _sub(schema, "s:element", [("name", element_name)],
                           description if element_name == name else None, with_descriptions)
            _sequence(ElementTree.SubElement(element, "s:complexType"), members)
    return root


def included(namespaces):
    return [c for c in COMMANDS if not c[1] or c[1] in namespaces]


def build_wsdl(namespaces=()):
    """The WSDL 1.1 document for the commands without a namespace and those in namespaces,
    with SOAP 1.1 and SOAP 1.2 bindings; the port addresses are placeholders."""
    root = build_definitions(with_descriptions=False)
    schema = root.find("wsdl:types").find("s:schema")
    excluded = {n for c in COMMANDS if c not in included(namespaces) for n in (c[0], c[0] + "Response")}
    for element in list(schema.findall("s:element")):
        if element.get("name") in excluded:
            schema.remove(element)
    commands = [c[0] for c in included(namespaces)]
    for name in sorted(commands):
        for suffix, element in (("SoapIn", name), ("SoapOut", name + "Response")):
            message = _sub(root, "wsdl:message", [("name", name + suffix)])
            _sub(message, "wsdl:part", [("name", "parameters"), ("element", "tns:" + element)])
    port_type = _sub(root, "wsdl:portType", [("name", "ServiceSoap")])
    for name in sorted(commands):
        operation = _sub(port_type, "wsdl:operation", [("name", name)])
        _sub(operation, "wsdl:input", [("message", "tns:%sSoapIn" % name)])
        _sub(operation, "wsdl:output", [("message", "tns:%sSoapOut" % name)])
    for binding_name, prefix in (("ServiceSoap", "soap"), ("ServiceSoap12", "soap12")):
        binding = _sub(root, "wsdl:binding", [("name", binding_name), ("type", "tns:ServiceSoap")])
        _sub(binding, prefix + ":binding", [("transport", HTTP_TRANSPORT)])
        for name in sorted(commands):
            operation = _sub(binding, "wsdl:operation", [("name", name)])
            _sub(operation, prefix + ":operation", [("soapAction", SERVICE_NS + name), ("style", "document")])
            for direction in ("wsdl:input", "wsdl:output"):
                _sub(ElementTree.SubElement(operation, direction), prefix + ":body", [("use", "literal")])
    service = _sub(root, "wsdl:service", [("name", "Service")])
    for port_name, binding_name, prefix in (("ServiceSoap", "ServiceSoap", "soap"),
                                            ("ServiceSoap12", "ServiceSoap12", "soap12")):
        port = _sub(service, "wsdl:port", [("name", port_name), ("binding", "tns:" + binding_name)])
        _sub(port, prefix + ":address", [("location", SERVICE_NS[:-1])])
    return root


def build_documentation(namespaces=()):
    """A small HTML page naming every included operation with its description."""
    html = ElementTree.Element("html")
    head = ElementTree.SubElement(html, "head")
    ElementTree.SubElement(head, "title").text = "Tavelin Web Services"
    body = ElementTree.SubElement(html, "body")
    ElementTree.SubElement(body, "h1").text = "Tavelin Web Services"
    listing = ElementTree.SubElement(body, "dl")
    for name, _namespace, description, *_ in sorted(included(namespaces)):
        ElementTree.SubElement(listing, "dt").text = name
        ElementTree.SubElement(listing, "dd").text = description
    return html


def literal_tree(text):
    """The element tree of an XML text with its names as they stand ("s:element"), without
    namespace processing, attributes in document order, texts of white space alone (the
    layout between elements) left out; the root element."""
    import xml.parsers.expat

    parser = xml.parsers.expat.ParserCreate()
    parser.ordered_attributes = True
    stack = []
    roots = []

    def start(name, attributes):
        element = ElementTree.Element(name)
        for index in range(0, len(attributes), 2):
            element.set(attributes[index], attributes[index + 1])
        (stack[-1].append(element) if stack else roots.append(element))
        stack.append(element)

    def data(chunk):
        if not stack:
            return
        parent = stack[-1]
        if len(parent):
            parent[-1].tail = (parent[-1].tail or "") + chunk
        else:
            parent.text = (parent.text or "") + chunk

    parser.StartElementHandler = start
    parser.EndElementHandler = lambda _name: stack.pop()
    parser.CharacterDataHandler = data
    parser.Parse(text, True)
    for element in roots[0].iter():
        if element.text is not None and not element.text.strip():
            element.text = None
        if element.tail is not None and not element.tail.strip():
            element.tail = None
    return roots[0]


# --- Net forms ----------------------------------------------------------------------------

DECLARATION = b"\x02" + net.cstring("1.0", TEXT) + net.cstring("utf-8", TEXT) + net.cstring("", TEXT)


def document_stream(root, declaration=True):
    """The XML event stream of a document holding the root element (with its end tag)."""
    return (DECLARATION if declaration else b"") + net.write_xml_stream(root, TEXT)


def model_net_form():
    data = document_stream(build_definitions(with_descriptions=True))
    names = command_names()
    data += struct.pack(">I", len(names))
    for name in names:
        data += net.cstring(name, TEXT) + net.cstring(command_namespace(name), TEXT)
    return data + struct.pack(">I", 0)


def wsdl_text(namespaces=()):
    return '<?xml version="1.0" encoding="utf-8"?>' + ElementTree.tostring(build_wsdl(namespaces), encoding="unicode")
