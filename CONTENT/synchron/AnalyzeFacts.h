#pragma once
// What one analysis of a synchronisation or clone project found: the two sides, the named truth
// values the decision tables read, and the result a clone analysis gives. The tables read nothing
// else, so each of their rows can be tried with made-up facts; an analysis owns its own record, so
// an analysis started from inside another (through event pumping) cannot mix values with it.
#include <QString>
#include <QtGlobal>

class ILocation;

// One side of the analysis: the location examined (not owned), its access level (LocationAccess)
// and the version code of the system installed on its volume (0 when none).
struct AnalyzeSide {
    ILocation* location = nullptr;
    qint32 access = 0;
    qint64 systemVersion = 0;
};

struct AnalyzeFacts {
    AnalyzeSide FL; // first location: the clone source
    AnalyzeSide SL; // second location: the clone destination

    // ---- The named facts of both sides and the running system
    bool FL_system = false, SL_system = false;
    bool SL_bootable = false;
    bool FL_snapshot = false;
    bool FL_doubleVol = false, SL_doubleVol = false;
    bool FL_APFS = false, SL_APFS = false;
    // Mac OS Extended; on this system ext4, xfs and btrfs count as it.
    bool FL_HFS = false, SL_HFS = false;
    bool FL_EFAT = false, SL_EFAT = false;
    bool FL_BDI = false, SL_BDI = false;
    bool FL_BigSur = false, SL_BigSur = false;
    bool FL_MontereyPlus = false, SL_MontereyPlus = false;
    bool FL_Catalina = false, SL_Catalina = false;
    bool SV_LowerCatalina = false, SV_Catalina = false, SV_BigSur = false, SV_MontereyPlus = false;

    // ---- Location facts the shared checks read
    bool sourcePresent = false, destPresent = false;
    bool sourceActive = false, destActive = false;
    // The location's full path could be made (its volume is there).
    bool sourceFullPath = false, destFullPath = false;
    bool sameLocation = false;
    bool destWritable = false;
    bool destRoleSystem = false;   // the analysed destination's role is System
    bool secondRoleSystem = false; // the project's own second location's role is System
    bool sourceCaseSensitive = false, destCaseSensitive = false;
    // A disk-image location whose image is not attached.
    bool sourceBDIInactive = false, destBDIInactive = false;
    bool sourceNetwork = false; // device kinds 4 and 6
    bool sourceDoubleVolumeSystem = false;
    bool sourceInGroup = false; // the source belongs to a volume group, whatever the running system
    bool doubleVolumeClone = false;
    bool fullVersionsEqual = true; // full system versions of both sides compare equal

    // ---- The running system and the project
    qint64 runningSystem = 0;
    bool procARM = false;
    bool cloneProject = true;
    bool inProcess = false;
    bool inStateAnalyze = false; // in-state code 11
    qint32 direction = 0;        // synchronisation: 0 first to second, 1 back, 2 both ways
    bool pathsEqual = false;     // synchronisation: both folders are one path

    // The running-system facts from its version code.
    void setRunningSystem(qint64 code);
};

// The result of a clone analysis. Texts are the English keys; the card gets them localised.
struct AnalyzeResult {
    enum class Image { none, ok, warn, error };

    bool hasStatus = false;
    QString status;
    qint64 code = 0;
    Image image = Image::none;
    bool hasAnchor = false;
    QString anchor;

    void set(const char* text, qint64 statusCode, Image statusImage, const char* helpAnchor)
    {
        hasStatus = true;
        status = QString::fromUtf8(text);
        code = statusCode;
        image = statusImage;
        hasAnchor = helpAnchor != nullptr;
        anchor = helpAnchor ? QString::fromUtf8(helpAnchor) : QString();
    }
    // A row with no anchor of its own: the default applies later.
    void setWithoutAnchor(const char* text, qint64 statusCode, Image statusImage)
    {
        set(text, statusCode, statusImage, nullptr);
    }
};
