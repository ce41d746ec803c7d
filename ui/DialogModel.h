// The dialog's three parameter sets: the values being edited, the comparison baseline that Compare
// stores, and the values the preview shows (the edited ones, or the baseline while the right
// button is held). The start flow puts its block into the preview set and takes it back from there.
#pragma once

template <class Params, class Settings>
struct DialogModel {
    Params m_Params{};        // edited by the controls
    Params m_CompareParams{}; // the baseline
    Settings m_Settings{};
    Params m_PreviewParams{}; // what the preview shows; in and out of the dialog
    Settings m_PreviewSettings{};
};
