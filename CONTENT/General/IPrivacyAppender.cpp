#include "IPrivacyAppender.h"

bool IPrivacyAppender::appendQVToPrivacyByUser()
{
    // No privacy setting to point the user to: access counts as granted.
    return true;
}
