// Cost of reshaping a central server's answer for a JSON-RPC or REST client: a list of
// 1000 DNS records with references, numbers, booleans and property lists, marked and
// converted by the model's types, and then written as JSON.
#include "netobjects/oxDynamicNetWriter.h"
#include "netobjects/oxNetReader.h"
#include "util/oxWSDL.h"
#include "util/oxXMLNetWriter.h"
#include "util/oxXMLUtil.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

// Number of records in the generated answer; it also sets the totalResults value and the items
// counted per round.
constexpr int kRecords = 1000;

// Declares the types the conversion looks up: ObjRef as a string restriction, Property and its
// array, DNSRecord with an int ttl and a boolean enabled, and the response element, whose
// totalResults is an unsignedInt.
constexpr const char* kSchema =
    "<wsdl:definitions><wsdl:types><s:schema>"
    "<s:simpleType name=\"ObjRef\"><s:restriction base=\"s:string\"/></s:simpleType>"
    "<s:complexType name=\"Property\"><s:sequence><s:element name=\"name\" type=\"s:string\"/>"
    "<s:element name=\"value\" type=\"s:string\" minOccurs=\"0\"/></s:sequence></s:complexType>"
    "<s:complexType name=\"ArrayOfProperty\"><s:sequence>"
    "<s:element name=\"property\" type=\"tns:Property\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>"
    "</s:sequence></s:complexType>"
    "<s:complexType name=\"DNSRecord\"><s:sequence><s:element name=\"ref\" type=\"tns:ObjRef\"/>"
    "<s:element name=\"dnsZoneRef\" type=\"tns:ObjRef\"/><s:element name=\"name\" type=\"s:string\"/>"
    "<s:element name=\"type\" type=\"s:string\"/><s:element name=\"ttl\" type=\"s:int\"/>"
    "<s:element name=\"data\" type=\"s:string\"/><s:element name=\"enabled\" type=\"s:boolean\"/>"
    "<s:element name=\"customProperties\" type=\"tns:ArrayOfProperty\"/></s:sequence></s:complexType>"
    "<s:complexType name=\"ArrayOfDNSRecord\"><s:sequence>"
    "<s:element name=\"dnsRecord\" type=\"tns:DNSRecord\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>"
    "</s:sequence></s:complexType>"
    "<s:element name=\"GetDNSRecords\"><s:complexType><s:sequence/></s:complexType></s:element>"
    "<s:element name=\"GetDNSRecordsResponse\"><s:complexType><s:sequence>"
    "<s:element name=\"dnsRecords\" type=\"tns:ArrayOfDNSRecord\"/>"
    "<s:element name=\"totalResults\" type=\"s:unsignedInt\"/></s:sequence></s:complexType></s:element>"
    "</s:schema></wsdl:types></wsdl:definitions>";

// Builds the model the same way a network answer would: the parsed schema is written in its net
// XML form, further values naming GetDNSRecords are appended, and oxWSDL::read rebuilds the model
// from those bytes.
std::unique_ptr<oxWSDL> makeModel() {
    TiXmlDocument theSchema;
    theSchema.Parse(kSchema);
    oxDynamicNetWriter theWriter(4096);
    oxXMLNetWriter::writeNetXML(theWriter, &theSchema);
    theWriter.putUInt32(1);
    theWriter.putString("GetDNSRecords");
    theWriter.putString("");
    theWriter.putUInt32(0);
    auto theModel = std::make_unique<oxWSDL>();
    oxNetReader theReader(theWriter.getBuffer(), theWriter.count());
    oxWSDL::read(theReader, *theModel);
    return theModel;
}

// Record ids run from 1000 to 1999, and the last address octet is i % 250, so addresses repeat;
// for example, i = 251 gives 192.0.2.1.
std::string makeAnswer() {
    std::string theAnswer = "<GetDNSRecordsResponse><dnsRecords>";
    for (int i = 0; i < kRecords; ++i) {
        const std::string theId = std::to_string(1000 + i);
        // Each record carries two references, a numeric ttl, enabled as 1 and two property
        // entries, so every kind of conversion happens 1000 times per answer.
        theAnswer += "<dnsRecord><ref>{#13-#" + theId + "}</ref><dnsZoneRef>{#4-#17}</dnsZoneRef><name>host" + theId +
                     "</name><type>A</type><ttl>3600</ttl><data>192.0.2." + std::to_string(i % 250) +
                     "</data><enabled>1</enabled><customProperties><property><name>owner</name><value>ops</value>"
                     "</property><property><name>site</name><value>oslo</value></property></customProperties>"
                     "</dnsRecord>";
    }
    return theAnswer + "</dnsRecords><totalResults>" + std::to_string(kRecords) +
           "</totalResults></GetDNSRecordsResponse>";
}

// The model, the command declaration and the parsed answer are built once, before the loop, so
// schema parsing and answer parsing stay out of the measurement.
void convertList(benchmark::State& ioState, int inForm, bool inWriteJSON) {
    const std::unique_ptr<oxWSDL> theModel = makeModel();
    const TiXmlElement* theDecl = theModel->getCommandOutput("GetDNSRecords");
    TiXmlDocument theOriginal;
    theOriginal.Parse(makeAnswer().c_str());
    for (auto _ : ioState) {
        // Each round converts a fresh copy; only the conversion (and the writing) is timed.
        TiXmlDocument theAnswer(theOriginal);
        // Timing starts after the copy, and the benchmark is registered with UseManualTime, so
        // only the interval set below is reported.
        const auto theStart = std::chrono::steady_clock::now();
        // The conversion rewrites the copied tree in place, and the JSON step reads that rewritten
        // tree.
        oxWSDL::convertResponse(theAnswer.RootElement(), theModel.get(), theDecl, inForm);
        if (inWriteJSON) {
            std::string theJSON;
            oxXMLUtil::xmlToJSON(theAnswer.RootElement(), theJSON, -1);
            benchmark::DoNotOptimize(theJSON);
        }
        const auto theEnd = std::chrono::steady_clock::now();
        // Touching the converted tree after the clock stops keeps the conversion from being
        // optimised away without adding to the timed span.
        benchmark::DoNotOptimize(theAnswer);
        // The duration is passed in seconds, which SetIterationTime expects.
        ioState.SetIterationTime(std::chrono::duration<double>(theEnd - theStart).count());
    }
    // Reports throughput as records per second rather than answers per second.
    ioState.SetItemsProcessed(ioState.iterations() * kRecords);
}

// Three cases: the REST JSON form, the JSON-RPC form, and the REST JSON form with the JSON text
// also written inside the timed span.
BENCHMARK_CAPTURE(convertList, restJSON, oxWSDL::kFormRESTJSON, false)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(convertList, jsonRPC, oxWSDL::kFormJSONRPC, false)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(convertList, restJSONThenWritten, oxWSDL::kFormRESTJSON, true)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
