#!/usr/bin/env python3
"""Checks WSDL documents and HTML documentation pages written by the C++ side against the
stand-in central server's model (central_model.py), with readers that share nothing with
it: python3-zeep for the WSDL, lxml's strict XML parser and Python's html.parser for the
page.

  wsdl_check.py tables              prints the model's tables as one JSON line, for the
                                    C++ side to declare the same model with its builders
  wsdl_check.py wsdl FILE [NS...]   the WSDL for the namespaces NS: zeep must find every
                                    operation of the model (commands without namespace and
                                    those in NS, no other) on both the SOAP 1.1 and the SOAP
                                    1.2 binding, with its soapAction and the fields of its
                                    request and response; the document must equal the
                                    stand-in's own WSDL for those namespaces
  wsdl_check.py doc FILE [NS...]    the HTML page for the namespaces NS: well-formed, every
                                    tag closed, a section and a contents link for every
                                    documented type and command, the argument and response
                                    tables as the model has them, nothing of other namespaces
  wsdl_check.py text FILE ID TEXT   the page's element with that id is followed by a
                                    paragraph holding exactly TEXT, and the page has no element
                                    that the texts could have smuggled in (script, b inside p)

Each check prints "OK" and exits 0, or prints one line per fault and exits 1.
"""

import html.parser
import json
import sys
import warnings

import central_model as model

VOID_ELEMENTS = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track",
                 "wbr"}
SERVICE = "{%s}" % model.SERVICE_NS


def members_json(members):
    return [{"name": n, "type": t, "minOccurs": lo, "maxOccurs": hi} for n, t, lo, hi in members]


def tables():
    return {
        "simpleTypes": [{"name": n, "description": d or "", "values": v} for n, d, v in model.SIMPLE_TYPES],
        "complexTypes": [{"name": n, "description": d or "", "members": members_json(m)}
                         for n, d, m in model.COMPLEX_TYPES],
        "derivedTypes": [{"name": n, "base": b, "description": d or "", "members": members_json(m)}
                         for n, b, d, m in model.DERIVED_TYPES],
        "commands": [{"name": n, "namespace": ns, "description": d or "", "request": members_json(rq),
                      "response": members_json(rs)} for n, ns, d, rq, rs in model.COMMANDS],
    }


# --- WSDL ---------------------------------------------------------------------------------

def canonical(element):
    """Tag, attributes and children, with empty "s:sequence" elements left out: a complex
    type without members reads the same with or without one."""
    children = [canonical(c) for c in element if not (c.tag == "s:sequence" and len(c) == 0)]
    return (element.tag, sorted(element.attrib.items()), (element.text or "").strip(), children)


def first_difference(mine, theirs, path):
    if mine[:3] != theirs[:3]:
        return "%s: %r differs from the stand-in's %r" % (path, mine[:3], theirs[:3])
    if len(mine[3]) != len(theirs[3]):
        return "%s: %d children, the stand-in's has %d" % (path, len(mine[3]), len(theirs[3]))
    for index, (a, b) in enumerate(zip(mine[3], theirs[3])):
        found = first_difference(a, b, "%s/%s[%d]" % (path, a[0], index))
        if found:
            return found
    return None


def field_rows(body):
    """(name, type name, minOccurs, maxOccurs) of a zeep body element's fields."""
    rows = []
    for name, element in body.type.elements:
        kind = element.type.qname.localname if element.type.qname is not None else None
        rows.append((name, kind, element.min_occurs, element.max_occurs))
    return rows


def expected_rows(members):
    return [(n, t.split(":", 1)[1], lo, "unbounded" if hi == model.UNBOUNDED else hi) for n, t, lo, hi in members]


def check_wsdl(path, namespaces):
    import zeep

    faults = []
    with open(path, encoding="utf-8") as stream:
        text = stream.read()
    difference = first_difference(canonical(model.literal_tree(text)),
                                  canonical(model.build_wsdl(namespaces)), "wsdl:definitions")
    if difference:
        faults.append(difference)

    with warnings.catch_warnings():
        # zeep drops an operation it cannot resolve with a warning only.
        warnings.simplefilter("error")
        client = zeep.Client(path)
    expected = {c[0]: c for c in model.included(namespaces)}
    for binding_name, binding_class in (("ServiceSoap", "Soap11Binding"), ("ServiceSoap12", "Soap12Binding")):
        binding = client.wsdl.bindings.get(SERVICE + binding_name)
        if binding is None or type(binding).__name__ != binding_class:
            faults.append("%s: no %s" % (binding_name, binding_class))
            continue
        operations = binding.all()
        if set(operations) != set(expected):
            faults.append("%s: operations %s, expected %s" % (binding_name, sorted(operations), sorted(expected)))
        for name, (_n, _ns, _d, request, response) in sorted(expected.items()):
            operation = operations.get(name)
            if operation is None:
                continue
            if operation.soapaction != model.SERVICE_NS + name:
                faults.append("%s %s: soapAction %r" % (binding_name, name, operation.soapaction))
            for direction, message, members, element_name in (("input", operation.input, request, name),
                                                              ("output", operation.output, response,
                                                               name + "Response")):
                body = message.body
                if body is None or body.qname.text != SERVICE + element_name:
                    faults.append("%s %s %s: body %r" % (binding_name, name, direction, body and body.qname))
                    continue
                if field_rows(body) != expected_rows(members):
                    faults.append("%s %s %s: fields %r" % (binding_name, name, direction, field_rows(body)))
        # A request must also render as an envelope of the binding's SOAP version.
        service = client.bind("Service", binding_name)
        envelope = client.create_message(service, "GetDNSZone", session="s1", dnsZoneRef="{#6-#1}")
        if envelope.find(".//" + SERVICE + "dnsZoneRef") is None:
            faults.append("%s: GetDNSZone renders without its dnsZoneRef" % binding_name)
    return faults


# --- HTML documentation -------------------------------------------------------------------

class StrictHTML(html.parser.HTMLParser):
    """Fails on an end tag that does not close the innermost open element, and on elements
    left open at the end (void elements excepted)."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.faults = []

    def handle_starttag(self, tag, attrs):
        if tag not in VOID_ELEMENTS:
            self.stack.append(tag)

    def handle_startendtag(self, tag, attrs):
        if tag not in VOID_ELEMENTS:
            self.faults.append("<%s /> is no void element" % tag)

    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            self.faults.append("</%s> closes %r" % (tag, self.stack[-1] if self.stack else None))
        else:
            self.stack.pop()

    def close(self):
        super().close()
        if self.stack:
            self.faults.append("left open: %s" % self.stack)


def parse_page(path):
    from lxml import etree

    with open(path, "rb") as stream:
        data = stream.read()
    strict = StrictHTML()
    strict.feed(data.decode("utf-8"))
    strict.close()
    root = etree.fromstring(data, etree.XMLParser(recover=False, resolve_entities=False, no_network=True))
    return root, strict.faults


def text_of(element):
    return "".join(element.itertext())


def by_id(root, name):
    found = root.xpath("//*[@id=$name]", name=name)
    return found[0] if len(found) == 1 else None


def section_tables(heading):
    """The h4 headings and tables that follow a section's h3, up to the next h3."""
    result = {}
    title = None
    for sibling in heading.itersiblings():
        if sibling.tag == "h3" or sibling.tag == "div":
            break
        if sibling.tag == "h4":
            title = text_of(sibling)
        elif sibling.tag in ("table", "ul") and title:
            result[title] = sibling
    return result


def table_rows(table):
    return [[text_of(cell) for cell in row] for row in table.findall("tr")]


def model_types(namespaces):
    """Names of the types the page documents: every named type but the ArrayOf ones."""
    names = [n for n, *_ in model.SIMPLE_TYPES] + [n for n, *_ in model.COMPLEX_TYPES]
    names += [n for n, *_ in model.DERIVED_TYPES]
    return sorted(n for n in names if not n.startswith("ArrayOf"))


def registered(name):
    types = {n for n, *_ in model.SIMPLE_TYPES} | {n for n, *_ in model.COMPLEX_TYPES}
    types |= {n for n, *_ in model.DERIVED_TYPES}
    return name in types


def type_cell(kind):
    prefix, name = kind.split(":", 1)
    if prefix == "tns" and (not name.startswith("ArrayOf") or registered(name[len("ArrayOf"):])):
        return name, "#" + name
    return name, None


def member_rows(members):
    return [[n, type_cell(t)[0], "Yes" if lo else "No", "No", "No documentation available."]
            for n, t, lo, _hi in members]


def check_links(table, members, faults, where):
    for row, (_n, kind, *_rest) in zip(table.findall("tr")[1:], members):
        links = row[1].findall("a")
        target = type_cell(kind)[1]
        href = links[0].get("href") if links else None
        if href != target:
            faults.append("%s: type %s links to %r, expected %r" % (where, kind, href, target))


def check_doc(path, namespaces):
    root, faults = parse_page(path)
    if root.tag != "html" or root.findtext("head/title") != "Tavelin SOAP API":
        faults.append("no html root with its title")
    contents = {a.get("href") for a in root.xpath("//body/ul//a")}
    included = model.included(namespaces)
    for name, _ns, description, request, response in model.COMMANDS:
        heading = by_id(root, name)
        if (name, _ns, description, request, response) not in included:
            if heading is not None or "#" + name in contents:
                faults.append("%s of another namespace is documented" % name)
            continue
        if heading is None or heading.getparent().get("id") != "Commands" or text_of(heading) != name:
            faults.append("%s: no section in Commands" % name)
            continue
        if "#" + name not in contents:
            faults.append("%s: not in the contents" % name)
        if text_of(heading.getnext()) != description:
            faults.append("%s: description %r" % (name, text_of(heading.getnext())))
        tables = section_tables(heading)
        for title, members in (("Arguments", request), ("Response", response)):
            if not members:
                if title in tables:
                    faults.append("%s: %s of a command without them" % (name, title))
                continue
            table = tables.get(title)
            expected = [["Name", "Type", "Required", "Nillable", "Description"]] + member_rows(members)
            if table is None or table_rows(table) != expected:
                faults.append("%s %s: %r" % (name, title, table_rows(table) if table is not None else None))
                continue
            check_links(table, members, faults, "%s %s" % (name, title))
    for name in model_types(namespaces):
        heading = by_id(root, name)
        if heading is None or heading.getparent().get("id") != "Types" or "#" + name not in contents:
            faults.append("type %s: no section or contents link" % name)
    for name, description, members in model.COMPLEX_TYPES:
        if name.startswith("ArrayOf"):
            item = by_id(root, name)
            if registered(name[len("ArrayOf"):]) and (item is None or item.getparent().get("id") != "Types"):
                faults.append("array section %s missing" % name)
            continue
        table = section_tables(by_id(root, name)).get("Elements")
        if table is None or table_rows(table)[1:] != member_rows(members):
            faults.append("type %s: elements %r" % (name, table_rows(table) if table is not None else None))
    for name, values in ((n, v) for n, _d, v in model.SIMPLE_TYPES if v):
        table = section_tables(by_id(root, name)).get("Enumerations")
        if table is None or [row[0] for row in table_rows(table)[1:]] != values:
            faults.append("type %s: enumerations %r" % (name, table_rows(table) if table is not None else None))
    operators = root.xpath("//div[@id='General']/table")
    if len(operators) != 1 or len(table_rows(operators[0])) != 15:
        faults.append("the operator table is not there with its 15 rows")
    return faults


def check_text(path, anchor, text):
    root, faults = parse_page(path)
    heading = by_id(root, anchor)
    if heading is None:
        return faults + ["no element with id %r" % anchor]
    paragraph = heading.getnext()
    if paragraph is None or paragraph.tag != "p" or len(paragraph) or paragraph.text != text:
        faults.append("the paragraph after %r reads %r" % (anchor, paragraph is not None and text_of(paragraph)))
    if root.xpath("//script") or root.xpath("//p/b"):
        faults.append("the texts made elements of their own")
    return faults


def main(argv):
    if len(argv) >= 2 and argv[1] == "tables":
        print(json.dumps(tables()))
        return 0
    if len(argv) >= 3 and argv[1] in ("wsdl", "doc"):
        check = check_wsdl if argv[1] == "wsdl" else check_doc
        faults = check(argv[2], argv[3:])
    elif len(argv) == 5 and argv[1] == "text":
        faults = check_text(argv[2], argv[3], argv[4])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for fault in faults:
        print(fault)
    if not faults:
        print("OK")
    sys.stdout.flush()
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
