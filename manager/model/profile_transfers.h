#pragma once

#include "model/profile_validation.h"

#include <QString>

// The rules of the profile editor's transfer list and detail group, without
// widgets: which entries the list holds for a target family, which detail
// inputs are enabled, the section flag bits, what a browse result and a
// "Clear" do to the editor's state, and the "Target default" check box.
namespace upl::model {

// "Target default" is enabled only when the system firmware transfer is
// enabled with a file, or else the runtime firmware transfer is; its text
// then names the target ("Target default (<name>)").
struct TargetDefaultState {
    bool enabled = false;
    QString text;

    friend bool operator==(const TargetDefaultState &, const TargetDefaultState &) = default;
};
TargetDefaultState targetDefaultState(const ProfileEditorState &state);

}  // namespace upl::model
