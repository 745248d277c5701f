// The MusicXML tests read documents through zv-dump's reader table and check the JSON model it
// prints; small documents are written into the scratch folder from the measures they need.
#pragma once

#include "platform/files/sample_streams.h"
#include "platform/files/temp_files.h"
#include "tests/import/json_value.h"
#include "tests/score/score_fixture.h"
#include "tools/zv_dump/formats.h"
#include "tools/zv_dump/score_dump.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Turns MusicXML text into a JSON model that tests can query. Rest, Note and Measure build strings
// that nest inside Document; LoadXml writes the result to the scratch folder and hands its path to
// Load, which reads the document, dumps it as JSON and parses that. Corpus files enter at Load
// directly. Staff, Signs and Written then pick out pieces of the model. Staff and Signs return
// references, so keep the loaded value in a variable while using them.
class MusicXmlTest : public ScoreTest {
protected:
    void SetUp() override
    {
        ResetSampleStreamsForTests();
        ResetTempFilesForTests();
        DisposeFlux(CreateFlux("warm-up", 0, 1));
        ScoreTest::SetUp();
        OpenStaffNames();
    }
    void TearDown() override
    {
        // The base fixture is torn down first, while the stream and temporary file state it may
        // still use is in place.
        ScoreTest::TearDown();
        ResetSampleStreamsForTests();
        ResetTempFilesForTests();
    }

    // The model of a file, or a null value (and the reason) when it does not load.
    JsonValue Load(const std::string& path, std::string* reason = nullptr)
    {
        DialogPartition document;
        std::string why;
        const char* format = nullptr;
        // On failure this returns before LibereDocument, which is called only for a document that
        // loaded.
        if (!ChargeDocument(&document, path.c_str(), &why, &format)) {
            if (reason != nullptr) *reason = why;
            return JsonValue();
        }
        std::string text = DumpDocument(&document, format);
        LibereDocument(&document);
        bool ok = false;
        JsonValue v = JsonValue::Parse(text, &ok);
        // A parse failure marks the test as failed but does not stop it; the start of the dump is
        // shown to help find the cause.
        EXPECT_TRUE(ok) << text.substr(0, 400);
        return v;
    }
    // Gives the dump as raw text, unparsed; a failed load gives an empty string and drops the
    // reason.
    std::string LoadText(const std::string& path)
    {
        DialogPartition document;
        std::string why;
        const char* format = nullptr;
        if (!ChargeDocument(&document, path.c_str(), &why, &format)) return "";
        std::string text = DumpDocument(&document, format);
        LibereDocument(&document);
        return text;
    }
    JsonValue LoadXml(const std::string& xml, const std::string& name = "doc.xml")
    {
        std::string reason;
        JsonValue v = Load(scratch_.write(name, xml), &reason);
        EXPECT_FALSE(v.IsNull()) << reason;
        return v;
    }
    static std::string Corpus(const std::string& name) { return std::string(ZV_MUSICXML_DATA) + "/" + name; }

    // A document of parts, each given as the text of its measures.
    static std::string Document(const std::vector<std::string>& parts, const std::string& partList = "")
    {
        std::string s = "<?xml version=\"1.0\"?>\n<score-partwise version=\"3.1\"><part-list>";
        if (!partList.empty()) {
            // A given list replaces the generated one whole, so its ids must be P1, P2 and so on
            // in the order of the parts, as the part elements below are numbered that way
            // regardless.
            s += partList;
        } else {
            for (size_t p = 0; p < parts.size(); p++)
                s += "<score-part id=\"P" + std::to_string(p + 1) + "\"><part-name>Part" + std::to_string(p + 1) +
                     "</part-name></score-part>";
        }
        s += "</part-list>";
        for (size_t p = 0; p < parts.size(); p++) s += "<part id=\"P" + std::to_string(p + 1) + "\">" + parts[p] + "</part>";
        return s + "</score-partwise>\n";
    }
    // A measure: its attributes (divisions, key, time and clef as given) and content.
    static std::string Measure(int number, const std::string& content, const std::string& attributes = "")
    {
        std::string s = "<measure number=\"" + std::to_string(number) + "\">";
        if (!attributes.empty()) s += "<attributes>" + attributes + "</attributes>";
        return s + content + "</measure>";
    }
    static std::string Note(const std::string& step, int octave, int duration, const std::string& type,
                            const std::string& extra = "", int alter = 0)
    {
        // MusicXML wants the chord mark ahead of the pitch, while the rest of extra belongs after
        // the type. With extra "<chord/><staff>1</staff>", the mark goes here and the staff
        // element ends the note.
        std::string s = "<note>" + std::string(extra.find("<chord/>") != std::string::npos ? "<chord/>" : "") +
                        "<pitch><step>" + step + "</step>";
        if (alter != 0) s += "<alter>" + std::to_string(alter) + "</alter>";
        s += "<octave>" + std::to_string(octave) + "</octave></pitch><duration>" + std::to_string(duration) +
             "</duration><type>" + type + "</type>";
        std::string rest = extra;
        size_t c = rest.find("<chord/>");
        // 8 is the length of the mark, which would otherwise appear twice.
        if (c != std::string::npos) rest.erase(c, 8);
        return s + rest + "</note>";
    }
    static std::string Rest(int duration, const std::string& extra = "")
    {
        return "<note><rest/><duration>" + std::to_string(duration) + "</duration>" + extra + "</note>";
    }
    // With one division per quarter, durations count quarters: a whole note lasts 4 and fills the
    // measure.
    static constexpr const char* kQuarter = "<divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                                            "<clef><sign>G</sign><line>2</line></clef>";

    static const JsonValue& Staff(const JsonValue& doc, int i) { return doc["scores"][0]["staves"][i]; }
    static const JsonValue& Signs(const JsonValue& doc, int i) { return Staff(doc, i)["signs"]; }
    // The notes and rests a reader wrote (filler rests that complete measures left out).
    static std::vector<JsonValue> Written(const JsonValue& doc, int staff)
    {
        std::vector<JsonValue> v;
        // A filler shows either as its own kind or as a flag on another sign, so both are tested.
        for (const JsonValue& s : Signs(doc, staff).items())
            if (s["kind"].Str() != "filler" && !s["flags"].Contains("filler")) v.push_back(s);
        return v;
    }
};
