// Fixtures of the score tests: a resource file with the staff-name strings, the upward calls
// saved and restored around each test, a check that every block a test took was given back, and
// helpers that fill staves with signs.
#pragma once

#include "platform/core/memory.h"
#include "platform/files/resource_files.h"
#include "platform/graphics/zoom.h"
#include "score/document.h"
#include "score/partition.h"
#include "score/staff.h"
#include "score/upcalls.h"
#include "tests/support/resource_fixture.h"
#include "tests/support/scratch.h"
#include "toolbox/files.h"
#include "toolbox/resources.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

class ScoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedUpcalls_ = gScoreUpcalls;
        savedDpi_ = GetDpiDest();
        blocksBefore_ = LiveBlockCount();
    }

    void TearDown() override
    {
        if (resFile_ > 0) CloseResFile(resFile_);
        gScoreUpcalls = savedUpcalls_;
        SetDpiDest(savedDpi_);
        StopAllocationFailure();
        EXPECT_EQ(blocksBefore_, LiveBlockCount()) << "blocks left behind";
    }

    // Opens a resource file whose general strings 59 and 408 are the two staff-name formats.
    void OpenStaffNames(const std::string& staff = "Staff %d", const std::string& track = "Audio track %d")
    {
        if (resFile_ > 0) CloseResFile(resFile_);
        resFile_ = 0;
        short volume = 0;
        long dirID = 0;
        ASSERT_TRUE(ToolboxFolderReference(scratch_.path().c_str(), &volume, &dirID));
        ASSERT_EQ(noErr, PBHSetVol(nullptr, volume, dirID));
        std::vector<std::string> items(408);
        items[58] = staff;
        items[407] = track;
        std::string nom = "names" + std::to_string(++fichiers_) + ".rsrc";
        ASSERT_TRUE(WriteResourceFile(scratch_.file(nom), {{FourCC('S', 'T', 'R', '#'), 1000, StringListBytes(items), ""}}));
        resFile_ = OuvreResFile(nom.c_str());
        ASSERT_GT(resFile_, 0);
    }

    ScratchFolder scratch_;

private:
    ScoreUpcalls savedUpcalls_ = {};
    short savedDpi_ = 144;
    long blocksBefore_ = 0;
    short resFile_ = 0;
    int fichiers_ = 0;
};

inline Signe Note(int8_t hauteur, int32_t duree, bool accord = false)
{
    Signe s;
    RazNote(&s, hauteur, duree);
    if (accord) s.flags |= kFlagAccord;
    return s;
}

// Replaces the staff's signs, the array kept in whole blocks of signs.
inline void FillSigns(PorteeHandle staff, const std::vector<Signe>& signes)
{
    int32_t blocs = (int32_t(signes.size()) + kBlocSignes - 1) / kBlocSignes;
    ASSERT_TRUE((*staff)->signes != nullptr);
    ASSERT_TRUE(RetailleHandle(reinterpret_cast<Handle>((*staff)->signes), int32_t(sizeof(Signe)) * blocs * kBlocSignes) ||
                blocs == 0);
    if (!signes.empty()) std::memcpy(*(*staff)->signes, signes.data(), sizeof(Signe) * signes.size());
    (*staff)->nbSignes = int32_t(signes.size());
    (*staff)->dureeCache = -1;
}

// `count` signs of one duration on a staff.
inline void FillEven(PorteeHandle staff, int32_t count, int32_t duree)
{
    std::vector<Signe> signes(size_t(count), Note(60, duree));
    FillSigns(staff, signes);
}
