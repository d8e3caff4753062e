#pragma once
// The prompt that asks the user to grant the program access to the whole disk. This system has no
// such privacy setting: a backup tool reads what its user (or root) may read, so the prompt is never
// needed and never shown, and its preference is neither read nor written. The start actions still
// ask here first, as they would wherever the prompt exists.
#include <QString>

// Main preference: whether the prompt may show (kept for the preferences file's sake; unused here).
inline constexpr char cnsAddToSecurityDialogShow[] = "QVAddToSecurityDialogShow";

class IPrivacyAppender {
public:
    // Whether the system has a full-disk-access setting that the user must grant: never here.
    static bool isFullDiskAccessPromptAvailable() { return false; }

    // Called by every start action before a run: true when no prompt was needed, which is always the
    // case here; nothing is shown and the run starts as it would after the prompt.
    static bool appendQVToPrivacyByUser();
};
