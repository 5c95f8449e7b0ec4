// kolvar-shot: renders the editor of a real ElectricProcessor to PNG files, headless, through the
// framework's component snapshot, so the look of every state worth reviewing can be checked
// without clicking through a host. Controls are found by component ID; an image whose control the
// editor does not have is skipped with a note, never faked.

#include "StateFile.h"
#include "ToolArguments.h"
#include "core/Processor.h"
#include "editor/Editor.h"
#include "dsp/DistortionPedals.h"
#include "dsp/FxModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <optional>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); // the message loop's own step
}

using namespace kolvar::tools;

namespace
{
constexpr const char* usage =
    "usage: kolvar-shot [--out <folder>] [--state <file>] [--set <id>=<value>]... [--size <W>x<H>]\n"
    "                   [--only <image.png>[,<image.png>...]]\n"
    "Renders the instrument's editor to PNG files: the whole window at 1320x850 and at --size\n"
    "(default 1100x708, the smallest window), then one image per state worth reviewing.\n"
    "--out defaults to the folder \"kolvar-shots\" in the current directory.\n"
    "--state restores a state file first (a preset file, the instrument's own state, or a VST3 or LV2\n"
    "host's saved state); --set then changes parameters, in their own units\n"
    "(dB, %, ms, index of a choice, 0/1 of a switch). --only renders just the named images.\n";

constexpr int logicalWidth = 1320, logicalHeight = 850;

struct Options
{
    juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile ("kolvar-shots");
    juce::File state;
    juce::Array<Setting> settings;
    int width = 1100, height = 708;
    juce::StringArray only; // image file names; empty: all of them
};

Options parse (const juce::StringArray& args)
{
    Options options;
    auto next = [&args] (int& i) { return nextValue (args, i); };
    auto file = [] (const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--out") options.output = file (next (i));
        else if (arg == "--state") options.state = file (next (i));
        else if (arg == "--size")
        {
            const auto size = next (i).trim();
            const auto w = size.upToFirstOccurrenceOf ("x", false, true), h = size.fromFirstOccurrenceOf ("x", false, true);
            if (w.isEmpty() || h.isEmpty() || ! w.containsOnly ("0123456789") || ! h.containsOnly ("0123456789") || w.length() > 5 || h.length() > 5)
                throw Failure { "--size expects <width>x<height> in pixels, such as 1100x708, not \"" + size + "\"" };
            options.width = w.getIntValue();
            options.height = h.getIntValue();
        }
        else if (arg == "--set") options.settings.add (parseSetting (next (i)));
        else if (arg == "--only")
        {
            options.only.addTokens (next (i), ",", {});
            options.only.trim();
            options.only.removeEmptyStrings();
            if (options.only.isEmpty())
                throw Failure { "--only needs at least one image name" };
        }
        else if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            std::exit (0);
        }
        else
            throw Failure { "unknown option \"" + arg + "\"" };
    }
    return options;
}

//==============================================================================================
template <typename ComponentType = juce::Component>
ComponentType* findById (juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        if (auto* typed = dynamic_cast<ComponentType*> (&root))
            return typed;
    for (auto* child : root.getChildren())
        if (auto* found = findById<ComponentType> (*child, id))
            return found;
    return nullptr;
}

// Timers, async clicks and call-outs all arrive through the message loop. The library is built
// without modal loops, so this runs the framework's own one-message step for a while.
void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// The view polls at 24 Hz and the preset bar at 5 Hz: a few of each.
void settle()
{
    pump (260);
}

juce::Component* topModal()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    return modal.getNumModalComponents() > 0 ? modal.getModalComponent (0) : nullptr;
}

// Menus open through the message loop: waits (at most two seconds) until one is up.
void waitForModal()
{
    for (int waited = 0; topModal() == nullptr && waited < 2000; waited += 10)
        pump (10);
}

template <typename Type>
Type* topModalOf()
{
    return dynamic_cast<Type*> (topModal());
}

// Leaves every open dialog, menu and overlay the way Escape or Cancel would.
void dismissModals()
{
    for (int guard = 0; guard < 16 && topModal() != nullptr; ++guard)
    {
        topModal()->exitModalState (0);
        pump (30);
    }
}

// A file-name word from a display name, up to its " / " remark: "T-style / FlameStudios" -> "t-style".
juce::String slug (const juce::String& text)
{
    juce::String out;
    for (auto c : text.upToFirstOccurrenceOf (" / ", false, false).toLowerCase())
        out << (juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : "-");
    while (out.contains ("--"))
        out = out.replace ("--", "-");
    return out.trimCharactersAtStart ("-").trimCharactersAtEnd ("-");
}

//==============================================================================================
// One image: the controls it needs, what to do, and what to photograph.
struct Shot
{
    juce::String file;
    juce::StringArray needs;                                    // component IDs that must exist
    std::function<juce::Component* (juce::AudioProcessorEditor&)> stage; // returns what to photograph, or null
    juce::String why {};                                        // why stage found nothing to photograph
    bool ownWindow = false;                                     // a dialog or menu: a desktop window
};

// Dialogs and menus place themselves on a monitor; without one the framework cannot lay them out.
bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

class Shooter
{
public:
    Shooter (acoustic::ElectricProcessor& p, const juce::MemoryBlock& base, juce::File folder)
        : processor (p), baseState (base), output (std::move (folder)) {}

    // Each image starts from the same processor state in a new editor, so none depends on another.
    std::unique_ptr<juce::AudioProcessorEditor> openEditor()
    {
        processor.setStateInformation (baseState.getData(), static_cast<int> (baseState.getSize()));
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        if (editor == nullptr)
            throw Failure { "the processor made no editor" };
        editor->setBounds (0, 0, logicalWidth, logicalHeight);
        return editor;
    }

    void write (const juce::Image& image, const juce::String& name)
    {
        const auto file = output.getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
            throw Failure { "cannot write " + file.getFullPathName() };
        stream.flush();
        if (stream.getStatus().failed())
            throw Failure { "cannot write " + file.getFullPathName() };
        std::cout << "wrote " << file.getFullPathName() << " (" << image.getWidth() << "x" << image.getHeight() << ")\n";
        ++written;
    }

    void take (Shot& shot)
    {
        auto editor = openEditor();
        juce::StringArray missing;
        for (const auto& id : shot.needs)
            if (findById (*editor, id) == nullptr)
                missing.add ("\"" + id + "\"");

        if (missing.isEmpty() && shot.ownWindow && ! haveDisplay())
            note (shot.file, "dialogs and menus are windows of their own and need a display (run under xvfb-run -a)");
        else if (missing.isEmpty())
        {
            settle();
            if (auto* subject = shot.stage (*editor))
                write (subject->createComponentSnapshot (subject->getLocalBounds(), true, 1.0f), shot.file);
            else
                note (shot.file, shot.why);
        }
        else
            note (shot.file, "the editor has no " + missing.joinIntoString (", ") + " yet");

        dismissModals();
        editor.reset();
        pump (30);
    }

    void note (const juce::String& file, const juce::String& why)
    {
        std::cout << "skipped " << file << ": " << why << "\n";
        ++skipped;
    }

    acoustic::ElectricProcessor& processor;
    juce::MemoryBlock baseState;
    juce::File output;
    int written = 0, skipped = 0;
};

// Clicks as a user would, through the button's own click path.
void click (juce::AudioProcessorEditor& editor, const juce::String& id)
{
    if (auto* button = findById<juce::Button> (editor, id))
    {
        button->triggerClick();
        settle();
    }
}

// Types into a text field and presses Return, which the field delivers asynchronously.
void typeAndReturn (juce::TextEditor& field, const juce::String& text)
{
    field.setText (text, true);
    pump (30);
    field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    settle();
}

std::vector<Shot> shots (const Options& options)
{
    std::vector<Shot> list;
    auto editorItself = [] (juce::AudioProcessorEditor& editor) -> juce::Component* { return &editor; };

    // The whole window at the second size, kept to the window's own constraints as a host resize is.
    list.push_back ({ "window-" + juce::String (options.width) + "x" + juce::String (options.height) + ".png", {},
                      [options] (juce::AudioProcessorEditor& editor) -> juce::Component*
                      {
                          editor.setBoundsConstrained ({ 0, 0, options.width, options.height });
                          settle();
                          return &editor;
                      } });

    const struct { const char* id; const char* file; } pages[] {
        { "performance-playing", "page-playing.png" }, { "performance-tuning", "page-tuning.png" },
        { "performance-amp", "page-amp.png" },         { "performance-pedals", "page-pedals.png" },
        { "performance-gestures", "page-gestures.png" },
    };
    for (const auto& page : pages)
        list.push_back ({ page.file, { page.id }, [id = juce::String (page.id), editorItself] (juce::AudioProcessorEditor& editor)
                          {
                              click (editor, id);
                              return editorItself (editor);
                          } });

    list.push_back ({ "about.png", { "open-about", "instrument-about" }, [editorItself] (juce::AudioProcessorEditor& editor)
                      {
                          click (editor, "open-about");
                          return editorItself (editor);
                      } });

    // One symbol the grammar rejects (H is not a note name here) and one it reads, D over F#.
    for (const auto& [text, file] : { std::pair { "H7", "chord-search-failed.png" }, std::pair { "D/F#", "chord-search-found.png" } })
        list.push_back ({ file, { "chord-search" }, [text = juce::String (text), editorItself] (juce::AudioProcessorEditor& editor)
                          {
                              typeAndReturn (*findById<juce::TextEditor> (editor, "chord-search"), text);
                              return editorItself (editor);
                          } });

    auto chooseGuitar = [] (juce::AudioProcessorEditor& editor, int guitar)
    {
        findById<juce::ComboBox> (editor, "guitar-model")->setSelectedId (guitar + 1, juce::sendNotificationSync);
        settle();
    };
    const auto guitars = acoustic::ElectricProcessor::guitarNames();
    // The two guitars whose header holds boxes of their own beside the captions.
    for (const int guitar : { static_cast<int> (acoustic::Guitar::tStyle), static_cast<int> (acoustic::Guitar::sgLead) })
        list.push_back ({ "guitar-" + slug (guitars[guitar]) + ".png", { "guitar-model" }, [=] (juce::AudioProcessorEditor& editor)
                          {
                              chooseGuitar (editor, guitar);
                              return editorItself (editor);
                          } });

    // The stand-alone application without an audio output device says so over the fretboard.
    list.push_back ({ "no-audio-device.png", { "audio-notice" }, [editorItself] (juce::AudioProcessorEditor& editor) -> juce::Component*
                      {
                          auto* shell = dynamic_cast<acoustic::ElectricEditor*> (&editor);
                          if (shell == nullptr)
                              return nullptr;
                          shell->view.audioOutputMissing = [] { return true; };
                          settle();
                          return editorItself (editor);
                      },
                      "the editor is not the instrument's own" });

    for (int page = 0; page < acoustic::fxPageCount; ++page)
    {
        const auto tab = "fx-tab-" + juce::String (page);
        list.push_back ({ "effects-" + slug (acoustic::fxPageName (static_cast<acoustic::FxPage> (page))) + ".png", { tab },
                          [tab, editorItself] (juce::AudioProcessorEditor& editor)
                          {
                              click (editor, tab);
                              return editorItself (editor);
                          } });
    }

    const auto& models = acoustic::pedalModels();
    for (int model = 0; model < static_cast<int> (models.size()); ++model)
        list.push_back ({ "pedal-" + slug (models[static_cast<size_t> (model)].name) + ".png", { "performance-pedals", "pedal-model" },
                          [model, editorItself] (juce::AudioProcessorEditor& editor)
                          {
                              click (editor, "performance-pedals");
                              findById<juce::ComboBox> (editor, "pedal-model")->setSelectedId (model + 1, juce::sendNotificationSync);
                              settle();
                              return editorItself (editor);
                          } });

    // The pads of every guitar: the Archtop and Humbucker have recorded gestures, the others none.
    for (int guitar = 0; guitar < guitars.size(); ++guitar)
        list.push_back ({ "gestures-" + slug (guitars[guitar]) + ".png", { "performance-gestures", "guitar-model", "recorded-gestures" },
                          [=] (juce::AudioProcessorEditor& editor)
                          {
                              chooseGuitar (editor, guitar);
                              click (editor, "performance-gestures");
                              return editorItself (editor);
                          } });

    // The search as it opens (the hint shows until something is typed), then with a word typed.
    for (const auto& [query, file] : { std::pair { "", "find-sound-empty.png" }, std::pair { "clean", "find-sound.png" } })
        list.push_back ({ file, { "sound-find" }, [editorItself, text = juce::String (query)] (juce::AudioProcessorEditor& editor) -> juce::Component*
                          {
                              click (editor, "sound-find");
                              auto* field = findById<juce::TextEditor> (editor, "sound-query");
                              if (field == nullptr)
                                  return nullptr;
                              field->setText (text, true);
                              settle();
                              return editorItself (editor);
                          },
                          "the \"Find sound\" button opened no \"sound-query\" field" });

    // Dialogs are windows of their own: photographed alone.
    auto dialogAfter = [] (std::function<void (juce::AudioProcessorEditor&)> open)
    {
        return [open] (juce::AudioProcessorEditor& editor) -> juce::Component*
        {
            open (editor);
            return topModalOf<juce::AlertWindow>();
        };
    };
    // Answers the open dialog with its first button, the empty name given.
    auto answerWithEmptyName = [] (int result)
    {
        if (auto* dialog = topModalOf<juce::AlertWindow>())
        {
            if (auto* name = dialog->getTextEditor ("name"))
                name->setText ({}, false);
            dialog->exitModalState (result);
            settle();
        }
    };

    list.push_back ({ "save-preset-dialog.png", { "save-preset" },
                      dialogAfter ([] (juce::AudioProcessorEditor& editor) { click (editor, "save-preset"); }),
                      "\"Save as...\" opened no dialog", true });
    // An empty name is refused before anything is written: the store's message is what shows.
    list.push_back ({ "save-preset-failed.png", { "save-preset" }, dialogAfter ([=] (juce::AudioProcessorEditor& editor)
                      {
                          click (editor, "save-preset");
                          answerWithEmptyName (1);
                      }),
                      "saving under an empty name showed no message", true });
    list.push_back ({ "save-tuning-dialog.png", { "performance-tuning", "save-tuning" }, dialogAfter ([] (juce::AudioProcessorEditor& editor)
                      {
                          click (editor, "performance-tuning");
                          click (editor, "save-tuning");
                      }),
                      "\"Save tuning...\" opened no dialog", true });
    list.push_back ({ "save-tuning-failed.png", { "performance-tuning", "save-tuning" }, dialogAfter ([=] (juce::AudioProcessorEditor& editor)
                      {
                          click (editor, "performance-tuning");
                          click (editor, "save-tuning");
                          answerWithEmptyName (1);
                      }),
                      "saving a tuning under an empty name showed no message", true });

    // Menus are windows of their own too.
    auto menuAfter = [] (std::function<void (juce::AudioProcessorEditor&)> open)
    {
        return [open] (juce::AudioProcessorEditor& editor) -> juce::Component*
        {
            open (editor);
            auto* menu = topModal();
            if (menu == nullptr || dynamic_cast<juce::AlertWindow*> (menu) != nullptr)
                return nullptr;
            // A menu placed inside the window shows in the window's picture.
            return menu->isOnDesktop() ? menu : static_cast<juce::Component*> (&editor);
        };
    };
    list.push_back ({ "preset-menu.png", { "preset" }, menuAfter ([] (juce::AudioProcessorEditor& editor)
                      {
                          findById<juce::ComboBox> (editor, "preset")->showPopup();
                          waitForModal();
                      }),
                      "the preset box opened no menu", true });
    list.push_back ({ "preset-files-menu.png", { "preset-files" },
                      menuAfter ([] (juce::AudioProcessorEditor& editor)
                      {
                          // A menu closes itself when its window loses focus: photographed at once.
                          findById<juce::Button> (editor, "preset-files")->triggerClick();
                          waitForModal();
                      }),
                      "\"Files...\" opened no menu", true });
    return list;
}

//==============================================================================================
int run (Options options)
{
    acoustic::ElectricProcessor processor;

    // Every input is checked before anything is written.
    checkSettings (options.settings, [&] (const juce::String& id) { return processor.state.getParameter (id); });

    juce::MemoryBlock state;
    if (options.state != juce::File())
    {
        StateFile file;
        if (const auto result = readStateFile (options.state, processor.presets, file); result.failed())
            throw Failure { result.getErrorMessage() };
        state = file.block;
    }

    {
        // The window's own limits decide which sizes exist.
        std::unique_ptr<juce::AudioProcessorEditor> probe (processor.createEditorIfNeeded());
        int minW = 200, minH = 200, maxW = 8192, maxH = 8192;
        if (probe != nullptr)
            if (auto* constrainer = probe->getConstrainer())
            {
                minW = juce::jmax (minW, constrainer->getMinimumWidth());
                minH = juce::jmax (minH, constrainer->getMinimumHeight());
                maxW = juce::jmin (maxW, constrainer->getMaximumWidth());
                maxH = juce::jmin (maxH, constrainer->getMaximumHeight());
            }
        if (options.width < minW || options.width > maxW || options.height < minH || options.height > maxH)
            throw Failure { "--size must lie between " + juce::String (minW) + "x" + juce::String (minH) + " and "
                            + juce::String (maxW) + "x" + juce::String (maxH) + ", not " + juce::String (options.width) + "x"
                            + juce::String (options.height) };

        // A host offering a size gets the nearest one the window accepts (its aspect ratio is fixed).
        if (probe != nullptr)
        {
            probe->setBoundsConstrained ({ 0, 0, options.width, options.height });
            if (probe->getWidth() != options.width || probe->getHeight() != options.height)
                std::cout << "note: the window takes " << options.width << "x" << options.height << " as " << probe->getWidth()
                          << "x" << probe->getHeight() << "\n";
            options.width = probe->getWidth();
            options.height = probe->getHeight();
        }
    }

    auto list = shots (options);
    const juce::String windowName = "window-" + juce::String (logicalWidth) + "x" + juce::String (logicalHeight) + ".png";
    for (const auto& name : options.only)
        if (name != windowName && std::none_of (list.begin(), list.end(), [&] (const Shot& shot) { return shot.file == name; }))
            throw Failure { "no image is called \"" + name + "\"" };
    auto wanted = [&options] (const juce::String& name) { return options.only.isEmpty() || options.only.contains (name); };

    const auto& folder = options.output;
    if (folder.existsAsFile())
        throw Failure { "cannot write to " + folder.getFullPathName() + ": it is a file" };
    const bool created = ! folder.isDirectory();
    if (created && ! folder.createDirectory())
        throw Failure { "cannot create the folder " + folder.getFullPathName() };
    {
        juce::TemporaryFile probe (folder.getChildFile ("probe"), juce::TemporaryFile::useHiddenFile);
        if (! probe.getFile().replaceWithText ("probe"))
        {
            if (created)
                folder.deleteRecursively();
            throw Failure { "cannot write to the folder " + folder.getFullPathName() };
        }
    }

    if (state.getSize() > 0)
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    for (const auto& setting : options.settings)
        processor.setParameter (setting.id, setting.value);

    // The status line reads best once the library has settled.
    for (int waited = 0; processor.library->loading.load() && waited < 10000; waited += 50)
        pump (50);

    juce::MemoryBlock base;
    processor.getStateInformation (base);
    Shooter shooter (processor, base, folder);

    if (wanted (windowName))
    {
        auto editor = shooter.openEditor();
        settle();
        shooter.write (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), windowName);
    }
    for (auto& shot : list)
        if (wanted (shot.file))
            shooter.take (shot);

    std::cout << shooter.written << " images written, " << shooter.skipped << " skipped\n";
    return 0;
}
} // namespace

// Dialogs are desktop windows. JUCE installs its X error handlers only in a standalone app, and under
// Xvfb without a window manager Xlib would end the tool on the first ignorable error (a BadAtom).
static void ignoreX11Errors()
{
    using Handler = int (*) (void*, void*);
    using Setter = Handler (*) (Handler);
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto setter = reinterpret_cast<Setter> (dlsym (x11, "XSetErrorHandler")))
            setter ([] (void*, void*) { return 0; });
}

int main (int argc, char** argv)
{
    ignoreX11Errors();
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (parse (args));
    }
    catch (const Failure& failure)
    {
        std::cerr << "kolvar-shot: " << failure.message << "\n";
        return 1;
    }
}
