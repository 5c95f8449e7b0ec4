#pragma once

#include "editor/Controls.h"
#include "presets/GuitarPresets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace acoustic
{
// Back and next through the sounds of the preset box, and the "Find sound" search overlay.
class SoundNavigator : public juce::Component
{
public:
    explicit SoundNavigator (juce::ComboBox& box);

    void resized() override;

    // Step to the previous or next sound, wrapping around; "(project)" and headings are skipped.
    void back();
    void next();

    // Opens the search overlay in a call-out over the editor; nothing happens outside an editor.
    void show();

    // The search overlay: a word filter over the box's sounds and the list of what matches.
    class Results : public juce::Component, public juce::ListBoxModel
    {
    public:
        struct Item
        {
            int id = 0;
            juce::String name;
        };

        class Filter : public SearchField
        {
        public:
            std::function<void (int)> onMove;
            bool keyPressed (const juce::KeyPress& key) override;
        };

        explicit Results (juce::ComboBox& box);

        void update();
        void apply();
        void move (int step);

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        void returnKeyPressed (int row) override;
        void paint (juce::Graphics& g) override;

        juce::Component::SafePointer<juce::ComboBox> soundBox;
        std::vector<Item> items;
        juce::ListBox list { "Preset results", this };
        Filter filter;
        juce::Label countLabel;

    private:
        void dismiss();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Results)
    };

    juce::ComboBox& soundBox;
    juce::TextButton backButton { "<" };
    juce::TextButton findButton { "Find sound" };
    juce::TextButton nextButton { ">" };

private:
    void step (int direction);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundNavigator)
};

// The sound chooser: factory sounds and the user's preset files in one box, save, files menu, and
// a poll of the preset folder so presets written elsewhere show up. The editor's timer polls it
// five times a second.
class GuitarPresetBar : public juce::Component
{
public:
    // `factoryGroups`, when given, names the group of each factory sound (its guitar): the box then
    // lists the factory sounds under one heading per group, in the groups' order of first
    // appearance, instead of under one heading.
    GuitarPresetBar (GuitarPresets& store, std::function<void (int)> factory, juce::StringArray factoryGroups = {});

    void resized() override;

    // Rescans the folder; with `force` false nothing happens when the folder looks as last time.
    void refresh (bool force);
    // Shows the store's selection, and rescans the folder every `scanTicks` polls.
    void poll();

    void showError (const juce::String& message);
    void save (const juce::String& name, juce::ValueTree tree, bool overwrite);
    void saveAs();
    void filesMenu();

    // What the dialogs and the menu do with their answers.
    void saveAsAnswered (int result, const juce::String& typedName, juce::ValueTree tree);
    void replaceAnswered (int result, const juce::String& name, juce::ValueTree tree);
    void filesMenuAnswered (int result, const GuitarPresets::Selection& selection);
    void presetFileChosen (const juce::File& file);

    juce::PopupMenu filesMenuItems (const GuitarPresets::Selection& selection) const;
    bool canUpdate (const GuitarPresets::Selection& selection) const;
    int idOf (const juce::String& fileName) const;

    static constexpr int projectId = 999;
    static constexpr int firstUserId = 1000;
    static constexpr int scanTicks = 15;

    GuitarPresets& presets;
    std::function<void (int)> onFactory;
    const juce::StringArray factoryGroups;
    juce::ComboBox soundBox;
    SoundNavigator navigator { soundBox };
    juce::TextButton saveAsButton { "Save as..." };
    juce::TextButton filesButton { "Files..." };
    juce::Array<GuitarPresets::Entry> entries;
    std::map<juce::String, int> idByFile;
    juce::StringArray folderSignature;
    juce::String lastSignature;
    std::unique_ptr<juce::FileChooser> fileChooser;
    int ticks = 0;
    int nextId = firstUserId;
    bool rebuild = true;

private:
    void choose();
    bool fileInFolder (const juce::String& fileName) const;

    // The id the box was last set to; a different one means a choice is waiting for its notification.
    int shownId = 0;
    // The last scan in directory order, before sorting.
    juce::StringArray folderListing;
    bool waitedForChoice = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuitarPresetBar)
};
} // namespace acoustic
