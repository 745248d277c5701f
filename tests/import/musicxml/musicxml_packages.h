// One MusicXML text in every package the readers take, and in damaged packages, each with the
// name that chooses its reader; shared by the tools' tests and the plug-in's.
#pragma once

#include "platform/codecs/archives.h"
#include "tests/support/package_writer.h"

#include <string>
#include <vector>

struct Package {
    const char* name;
    std::string bytes;
    const char* reason = "";  // what the failure's reason must contain (damaged packages)
};

// A short score of one part: key, time, clef changes, a chord, a rest, a dynamic, a dotted note.
inline const char kSmallScore[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="3.1">
  <work><work-title>Packed</work-title></work>
  <part-list><score-part id="P1"><part-name>Flute</part-name></score-part></part-list>
  <part id="P1">
    <measure number="1">
      <attributes><divisions>2</divisions><key><fifths>2</fifths></key>
        <time><beats>3</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>
      <direction placement="below"><direction-type><dynamics><p/></dynamics></direction-type></direction>
      <note><pitch><step>D</step><octave>5</octave></pitch><duration>2</duration><type>quarter</type></note>
      <note><pitch><step>F</step><alter>1</alter><octave>5</octave></pitch><duration>1</duration><type>eighth</type></note>
      <note><chord/><pitch><step>A</step><octave>5</octave></pitch><duration>1</duration><type>eighth</type></note>
      <note><rest/><duration>2</duration><type>quarter</type></note>
    </measure>
    <measure number="2">
      <attributes><clef><sign>F</sign><line>4</line></clef></attributes>
      <note><pitch><step>B</step><octave>3</octave></pitch><duration>6</duration><type>half</type><dot/></note>
      <barline location="right"><bar-style>light-heavy</bar-style></barline>
    </measure>
  </part>
</score-partwise>
)";

inline std::string Container(const std::string& rootfile)
{
    return "<?xml version=\"1.0\"?><container><rootfiles><rootfile full-path=\"" + rootfile +
           "\" media-type=\"application/vnd.recordare.musicxml+xml\"/></rootfiles></container>";
}

// Packages that all hold `xml` as their root document.
inline std::vector<Package> Packages(const std::string& xml)
{
    return {
        {"score.musicxml", xml},
        // The container may name an entry in a folder, beside other documents.
        {"deflated.mxl", ZipBytes({{"META-INF/container.xml", Container("music/inside.xml")},
                                   {"music/other.xml", "<not-this/>"},
                                   {"music/inside.xml", xml}})},
        {"stored.mxl", ZipBytes({{"META-INF/container.xml", Container("score.xml"), true}, {"score.xml", xml, true}})},
        // Without a container: the entry named after the archive, or the only document.
        {"bare.mxl", ZipBytes({{"bare.xml", xml}})},
        {"unnamed.mxl", ZipBytes({{"mimetype", "application/vnd.recordare.musicxml", true}, {"the tune.xml", xml}})},
        // Unpacked and packed again: everything under the folder's name, folder entries, sizes
        // after the data as a streaming writer leaves them.
        {"rezipped.mxl", ZipBytes({{"Score/", ""},
                                   {"Score/META-INF/", ""},
                                   {"Score/META-INF/container.xml", Container("./score.xml")},
                                   {"Score/score.xml", xml}},
                                  true)},
        {"backslashes.mxl", ZipBytes({{"META-INF\\container.xml", Container("music\\score.xml")}, {"music\\score.xml", xml}})},
        {"score.xmz", GzipBytes(xml)},
    };
}

// More than an expansion may give, in a few kilobytes.
inline const std::string& OverLimit()
{
    static const std::string text = "<score-partwise>" + std::string(kTailleMaxEntreeZip, ' ') + "</score-partwise>";
    return text;
}

// Damaged packages of `xml`, each with what its reason says.
inline std::vector<Package> DamagedPackages(const std::string& xml)
{
    std::string archive = ZipBytes({{"damaged.xml", xml}});
    std::string damaged = archive;
    for (size_t k = archive.size() / 3; k < archive.size() / 3 + 8; k++) damaged[k] = char(damaged[k] ^ 0x5A);
    std::string gz = GzipBytes(xml);
    return {
        {"cut.mxl", archive.substr(0, archive.size() / 2), "not a zip archive"},
        {"text.mxl", xml, "not a zip archive"},
        {"damaged.mxl", damaged, "damaged"},
        {"nodocument.mxl", ZipBytes({{"readme.txt", "no score here"}}), "holds no MusicXML document"},
        {"bomb.mxl", ZipBytes({{"bomb.xml", OverLimit()}}), "expands to more than 64 MB"},
        {"outside.mxl", ZipBytes({{"META-INF/container.xml", Container("../score.xml")}, {"../score.xml", xml}}),
         "outside the archive"},
        {"absolute.mxl", ZipBytes({{"META-INF/container.xml", Container("/etc/passwd")}}), "outside the archive"},
        {"above.mxl", ZipBytes({{"../META-INF/container.xml", Container("score.xml")}, {"../score.xml", xml}}),
         "outside the archive"},
        {"noroot.mxl", ZipBytes({{"META-INF/container.xml", Container("gone.xml")}, {"score.xml", xml}}),
         "holds no entry gone.xml"},
        {"cut.xmz", gz.substr(0, gz.size() / 2), "gzip"},
        {"bomb.xmz", GzipBytes(OverLimit()), "expands to more than 64 MB"},
        {"bad.xml", "<score-partwise><part-list></score-partwise>", "line"},
        {"text.musicxml", "this is not XML", "line"},
    };
}
