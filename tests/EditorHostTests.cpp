// The plug-in's editor through the built .vst3 in JUCE's VST3 host, in a real window under Xvfb:
// opened, resized across its limits and closed again and again while audio keeps running.

#include "HostedPlugin.h"
#include "support/EditorFixtures.h"
#include "support/NeedsDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <atomic>
#include <malloc.h>
#include <thread>

// After JUCE: Xlib's macros (None, Bool, Status...) would clash with its names.
#include <X11/Xlib.h>

namespace
{
const juce::File bundle { KOLVAR_VST3_PATH };

std::atomic<int> xErrors { 0 };

// A window manager-less Xvfb answers some of JUCE's queries (a BadAtom from isMinimised, for one)
// with errors that a standalone app's own handler ignores; Xlib's default handler ends the process.
int countXError (Display*, XErrorEvent*)
{
    ++xErrors;
    return 0;
}

// A plain top-level window holding the host's editor component, as a DAW's plug-in window does.
struct PluginWindow final : juce::DocumentWindow
{
    explicit PluginWindow (juce::AudioProcessorEditor& editor)
        : juce::DocumentWindow ("Kolvar Electric", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (false);
        setContentNonOwned (&editor, true);
        setTopLeftPosition (20, 20);
        setVisible (true);
    }
};

// Closes the plug-in window the way this host must. JUCE's VST3 host embeds the plug-in's X window
// in an XEmbedComponent, which answers each ConfigureNotify of that window with a
// MessageManager::callAsync holding a raw pointer to itself; deleting the editor while one is
// queued runs it on freed memory. So the plug-in's window is let go first (no callback can be
// queued after that) and those already queued are delivered before the editor goes.
void closeHostedEditor (std::unique_ptr<PluginWindow>& window, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    for (auto* child : editor->getChildren())
        if (auto* embedded = dynamic_cast<juce::XEmbedComponent*> (child))
            embedded->removeClient();
    EXPECT_TRUE (editortest::deliverQueuedMessages()) << "the queued messages were never delivered";
    window.reset();
    editor.reset();
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// Plays notes block by block on its own thread, as a host's audio thread does, until stopped.
struct AudioThread
{
    explicit AudioThread (juce::AudioPluginInstance& p) : plugin (p)
    {
        thread = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            for (int block = 0; ! stop.load(); ++block)
            {
                midi.clear();
                if (block % 20 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 40 + (block / 20) % 24, 0.8f), 0);
                if (block % 20 == 10)
                    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
                buffer.clear();
                plugin.processBlock (buffer, midi);
                blocks.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }
    ~AudioThread()
    {
        stop.store (true);
        thread.join();
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};
} // namespace

TEST (HostedEditor, opensResizesAndClosesTwentyTimesWhileAudioRuns)
{
    KOLVAR_NEEDS_DISPLAY();
    const auto previousHandler = XSetErrorHandler (countXError);

    auto loaded = kolvar::host::loadPlugin (bundle, 48000.0, 512);
    ASSERT_NE (loaded.plugin, nullptr) << loaded.error;
    auto& plugin = *loaded.plugin;
    ASSERT_TRUE (plugin.hasEditor());
    plugin.setPlayConfigDetails (0, 2, 48000.0, 512);
    plugin.prepareToPlay (48000.0, 512);

    const int desktopWindows = juce::Desktop::getInstance().getNumComponents();
    size_t heapAfterFirst = 0, openFootprint = 0;
    {
        AudioThread audio (plugin);

        // Below, at and above both limits, and the logical size.
        const juce::Point<int> sizes[] { { 1100, 708 }, { 1000, 700 }, { 1848, 1190 }, { 2000, 1300 }, { 1320, 850 }, { 1500, 966 } };
        for (int round = 0; round < 20; ++round)
        {
            const auto before = heapInUse();
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
            ASSERT_NE (editor, nullptr) << round;
            auto window = std::make_unique<PluginWindow> (*editor);
            // Generous waits: a loaded machine (CI, parallel tests) delivers the window's messages late.
            ASSERT_TRUE (editortest::pumpUntil ([&] { return editor->isShowing(); }, 10000)) << round;

            for (const auto& size : sizes)
            {
                window->setContentComponentSize (size.x, size.y);
                editortest::pumpMessages (15);
                editortest::pumpUntil ([&] { return size.x > 1100 || editor->getWidth() == 1100; }, 5000);
                ASSERT_TRUE (editor->isShowing()) << round;

                // The plug-in's own constraint, asked across the VST3 boundary: within the limits,
                // at the window's 1320 : 850 shape (to the pixel).
                const auto w = editor->getWidth(), h = editor->getHeight();
                EXPECT_TRUE (w >= 1100 && w <= 1848 && h >= 708 && h <= 1190) << size.x << "x" << size.y << " became " << w << "x" << h;
                EXPECT_LE (std::abs (w * 850 - h * 1320), 1320) << size.x << "x" << size.y << " became " << w << "x" << h;
                // Below the limits the width is the smallest one; JUCE's VST3 wrapper then rounds
                // the height 708.3 up to a whole pixel, so a host sees 1100 x 709.
                if (size.x <= 1100)
                {
                    EXPECT_EQ (w, 1100) << size.x << "x" << size.y;
                }
            }
            if (round == 0)
                openFootprint = heapInUse() - before;

            closeHostedEditor (window, editor);
            editortest::pumpMessages (40);
            EXPECT_EQ (plugin.getActiveEditor(), nullptr) << round;
            EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopWindows) << round;
            if (round == 0)
                heapAfterFirst = heapInUse();
        }
        EXPECT_GT (audio.blocks.load(), 100); // audio really ran all along
    }

    // JUCE's leak detector is compiled into debug builds only; here the heap has to come back.
    // Twenty windows leaking anything like an editor's worth each would show many times over.
    const auto heapAfterAll = heapInUse();
    const auto grown = heapAfterAll > heapAfterFirst ? heapAfterAll - heapAfterFirst : 0;
    EXPECT_LT (grown, openFootprint) << "heap grew by " << grown << " bytes over 19 editors; one open editor takes "
                                     << openFootprint;

    plugin.releaseResources();
    loaded.plugin.reset();
    editortest::pumpMessages (50);
    XSetErrorHandler (previousHandler);
    std::cout << "X errors ignored: " << xErrors.load() << ", heap grown " << grown << " bytes, one open editor "
              << openFootprint << " bytes\n";
}
