/*
 * Carries one run step's data between owners while keeping its password under control. The stage
 * lists, indexes and flags are plain values that move along; the password is the one member with
 * rules of its own. Setting, move-assigning over and destroying a step all go through
 * dropArchivePassword(), which wipes the bytes once nobody else shares them. A moved-from step is
 * left without a password.
 */
#include "CBackupTaskDesc.h"

#include "platform/SecretWipe.h"

#include <utility>

// Status, volume number, expected members, request and the other fields not passed keep their
// header defaults. Note the parameter order: operation comes before processAttributes, and both
// are integers that convert silently if swapped.
CBackupTaskDesc::CBackupTaskDesc(std::optional<QStringList> arguments1_, std::optional<QStringList> arguments2_,
                                 std::optional<QStringList> arguments3_, long mainTaskIndex_, int operation_,
                                 quint8 processAttributes_, long index_, long archiveNameIndex_,
                                 const CBArchivePath& archiveLocation_)
    : arguments1(std::move(arguments1_)), arguments2(std::move(arguments2_)), arguments3(std::move(arguments3_)),
      mainTaskIndex(mainTaskIndex_), processAttributes(processAttributes_), index(index_), operation(operation_),
      archiveNameIndex(archiveNameIndex_), archiveLocation(archiveLocation_)
{
}

CBackupTaskDesc::CBackupTaskDesc(CBackupTaskDesc&& other) noexcept
    : status(other.status), arguments1(std::move(other.arguments1)), arguments2(std::move(other.arguments2)),
      arguments3(std::move(other.arguments3)), mainTaskIndex(other.mainTaskIndex),
      processAttributes(other.processAttributes), index(other.index), volumeNumber(other.volumeNumber),
      operation(other.operation), splitPartFolder(std::move(other.splitPartFolder)),
      archiveNameIndex(other.archiveNameIndex), archiveLocation(std::move(other.archiveLocation)),
      expectedMembers(other.expectedMembers), request(std::move(other.request)),
      mendsHardLinks(other.mendsHardLinks), firstStageWithoutArchive(std::move(other.firstStageWithoutArchive)),
      m_archivePassword(std::move(other.m_archivePassword))
{
    // Makes the emptiness explicit, so the source's destructor finds nothing to wipe.
    other.m_archivePassword.clear();
}

CBackupTaskDesc& CBackupTaskDesc::operator=(CBackupTaskDesc&& other) noexcept
{
    if (this != &other) {
        // The old password is wiped before the move replaces it, or its bytes would be released as
        // they are. The self check above keeps a step moved onto itself from losing its password
        // here.
        dropArchivePassword();
        status = other.status;
        arguments1 = std::move(other.arguments1);
        arguments2 = std::move(other.arguments2);
        arguments3 = std::move(other.arguments3);
        mainTaskIndex = other.mainTaskIndex;
        processAttributes = other.processAttributes;
        index = other.index;
        volumeNumber = other.volumeNumber;
        operation = other.operation;
        splitPartFolder = std::move(other.splitPartFolder);
        archiveNameIndex = other.archiveNameIndex;
        archiveLocation = std::move(other.archiveLocation);
        expectedMembers = other.expectedMembers;
        request = std::move(other.request);
        mendsHardLinks = other.mendsHardLinks;
        firstStageWithoutArchive = std::move(other.firstStageWithoutArchive);
        m_archivePassword = std::move(other.m_archivePassword);
        other.m_archivePassword.clear();
    }
    return *this;
}

CBackupTaskDesc::~CBackupTaskDesc() { dropArchivePassword(); }

void CBackupTaskDesc::setArchivePassword(const QByteArray& password)
{
    dropArchivePassword();
    // A deep copy of our own, so that wiping it never touches the caller's bytes.
    m_archivePassword = QByteArray(password.constData(), password.size());
}

// With two copies of a step sharing the bytes, the first to go only lets go of them; the second
// then finds itself the sole holder and wipes.
void CBackupTaskDesc::dropArchivePassword()
{
    // Only the last holder of shared bytes wipes them: a copy of the step may still need them.
    if (!m_archivePassword.isEmpty() && m_archivePassword.isDetached())
        platform::wipeSecret(m_archivePassword);
    m_archivePassword.clear();
}

const QStringList* CBackupTaskDesc::stage(int i) const
{
    const std::optional<QStringList>* stages[] = {&arguments1, &arguments2, &arguments3};
    // The range is tested first, so the array is never read outside 0..2.
    if (i < 0 || i > 2 || !stages[i]->has_value())
        return nullptr;
    return &stages[i]->value();
}

QStringList* CBackupTaskDesc::stage(int i)
{
    // as_const picks the const overload; without it this method would call itself forever. Casting
    // const away is sound because this object is not const.
    return const_cast<QStringList*>(std::as_const(*this).stage(i));
}
