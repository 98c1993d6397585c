#include "model/profile_transfers.h"

#include "model/texts.h"

namespace upl::model {

TargetDefaultState targetDefaultState(const ProfileEditorState &state)
{
    const tdefProfile &p = state.profile;
    const FirmwareSection *section = nullptr;
    if ((p.system.flags & 1u) != 0 && !p.system.file.isEmpty())
        section = &p.system;
    else if ((p.runtime.flags & 1u) != 0 && !p.runtime.file.isEmpty())
        section = &p.runtime;
    if (section == nullptr)
        return {false, QStringLiteral("Target default")};
    return {true, QStringLiteral("Target default (") + targetName(int(section->target)) + QLatin1Char(')')};
}

}  // namespace upl::model
