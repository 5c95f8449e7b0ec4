// What the editor shows beyond its panels: the typeface, button texts, menus, dialogs and search
// fields, all in the editor's own look.

#include "support/NeedsDisplay.h"
#include "support/ViewRig.h"

#include <gtest/gtest.h>

#include <set>

using namespace acoustic;
using editortest::pumpUntil;

namespace
{
struct Look : ::testing::Test, editortest::ViewRig
{
    void showEditor (int width = 1320, int height = 850)
    {
        editor->setSize (width, height);
        editortest::showOnDesktop (*editor);
        ASSERT_NE (editor->getPeer(), nullptr);
    }

    template <typename Type>
    Type* modal()
    {
        pumpUntil ([] { return dynamic_cast<Type*> (juce::Component::getCurrentlyModalComponent()) != nullptr; }, 2000);
        return dynamic_cast<Type*> (juce::Component::getCurrentlyModalComponent());
    }

    ~Look() override
    {
        closeModalWindows();
        if (editor != nullptr && editor->isOnDesktop())
            editor->removeFromDesktop();
    }
};

// Text drawn white on transparent, one line, in the given font.
juce::Image ink (const juce::Font& font, const juce::String& text, int width = 200, int height = 30)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, 0, 0, width, height, juce::Justification::centredLeft, false);
    return image;
}

// Whether the glyph has a dot: within its inked rows, one row holds clearly less ink than the
// rows above and below it (a bold "i" drawn as an "l" has none).
bool hasDot (const juce::Image& glyph)
{
    std::vector<float> rows;
    for (int y = 0; y < glyph.getHeight(); ++y)
    {
        float sum = 0.0f;
        for (int x = 0; x < glyph.getWidth(); ++x)
            sum += glyph.getPixelAt (x, y).getFloatAlpha();
        rows.push_back (sum);
    }
    const float peak = *std::max_element (rows.begin(), rows.end());
    for (size_t y = 1; y + 1 < rows.size(); ++y)
    {
        const float above = *std::max_element (rows.begin(), rows.begin() + static_cast<long> (y));
        const float below = *std::max_element (rows.begin() + static_cast<long> (y) + 1, rows.end());
        if (above > 0.25f * peak && below > 0.25f * peak && rows[y] < 0.7f * juce::jmin (above, below))
            return true;
    }
    return false;
}

// The first and last row whose pixels differ from the field's background.
juce::Range<int> inkedRows (const juce::Image& image, juce::Colour background)
{
    int first = -1, last = -1;
    // Two pixels in from every edge: the outline is not text.
    for (int y = 2; y < image.getHeight() - 2; ++y)
        for (int x = 4; x < image.getWidth() - 4; ++x)
            if (std::abs (image.getPixelAt (x, y).getBrightness() - background.getBrightness()) > 0.15f)
            {
                first = first < 0 ? y : first;
                last = y;
            }
    return { first, last + 1 };
}
} // namespace

TEST_F (Look, theEditorsTypefaceIsEmbeddedWhereSegoeIsMissing)
{
    if (style::segoeInstalled())
        GTEST_SKIP() << "\"Segoe UI\" is installed here, and is the editor's typeface";

    for (const bool bold : { false, true })
    {
        const auto font = style::font (14.0f, bold);
        EXPECT_EQ (font.getTypefaceName(), style::embeddedTypefaceName);
        EXPECT_EQ (font.isBold(), bold);
        EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
    }

    // The bold texts that read wrong in the platform's fallback ("Flnd sound", "Dlstortlon") at the
    // sizes of the buttons, pads and titles: a bold "i" keeps its dot.
    for (const float height : { 13.5f, 14.0f, 17.0f })
    {
        EXPECT_TRUE (hasDot (ink (style::font (height, true), "i", 20, 30))) << height;
        EXPECT_FALSE (hasDot (ink (style::font (height, true), "l", 20, 30))) << height;
    }
}

TEST_F (Look, noButtonTextIsSqueezedOnAnyPageOrGuitar)
{
    auto check = [this] (const juce::String& state)
    {
        std::vector<juce::TextButton*> buttons;
        std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
        {
            // The about overlay's glass buttons and the gesture pads draw their own texts.
            if (auto* b = dynamic_cast<juce::TextButton*> (&c); b != nullptr && shown (*b)
                && dynamic_cast<kolvar::InstrumentAbout::GlassButton*> (b) == nullptr
                && dynamic_cast<GesturesPanel::Pad*> (b) == nullptr)
                buttons.push_back (b);
            for (auto* child : c.getChildren())
                collect (*child);
        };
        collect (view);
        ASSERT_GT (buttons.size(), 10u);
        for (auto* b : buttons)
        {
            const auto font = view.look.getTextButtonFont (*b, b->getHeight());
            EXPECT_LE (font.getStringWidthFloat (b->getButtonText()), static_cast<float> (ElectricLook::buttonTextArea (*b).getWidth()))
                << state << ": \"" << b->getButtonText() << "\" in " << b->getWidth() << " pixels";
        }
    };

    for (int page = 0; page < PerformancePanel::pageCount; ++page)
    {
        view.performance.showPage (page);
        for (int fx = 0; fx < fxPageCount; ++fx)
        {
            view.effectsPanel.showPage (static_cast<FxPage> (fx));
            check ("page " + juce::String (page) + ", effects " + juce::String (fx));
        }
    }
}

TEST_F (Look, theSoundListIsGroupedByGuitarAndOpensInsideTheWindow)
{
    KOLVAR_NEEDS_DISPLAY();
    auto& box = get<juce::ComboBox> ("preset");
    const auto guitars = ElectricProcessor::guitarNames();

    // Headings in guitar order, each followed by that guitar's factory sounds; every sound once.
    juce::StringArray headings;
    std::set<int> listed;
    int guitar = -1;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
        {
            headings.add (item.text);
            guitar = -1;
            for (int g = 0; g < guitars.size(); ++g)
                if (guitars[g].upToFirstOccurrenceOf (" / ", false, false) == item.text)
                    guitar = g;
            EXPECT_GE (guitar, 0) << item.text;
            continue;
        }
        ASSERT_GT (item.itemID, 0);
        EXPECT_EQ (ElectricProcessor::factorySoundGuitar (item.itemID - 1), guitar) << item.text;
        EXPECT_TRUE (listed.insert (item.itemID).second) << item.text;
    }
    EXPECT_EQ (headings, juce::StringArray ({ "Archtop", "Humbucker", "S-style", "T-style", "SG Lead" }));
    EXPECT_EQ (static_cast<int> (listed.size()), ElectricProcessor::presetNames().size());

    // The smallest window: the menu is a child of the window and lies wholly inside it.
    showEditor (1100, 708);
    box.showPopup();
    auto* menu = modal<juce::Component>();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (menu->getParentComponent(), editor.get());
    EXPECT_TRUE (editor->getLocalBounds().contains (menu->getBounds())) << menu->getBounds().toString();
    EXPECT_EQ (&menu->getLookAndFeel(), &view.look);
}

TEST_F (Look, theFilesMenuHasTheEditorsLook)
{
    KOLVAR_NEEDS_DISPLAY();
    showEditor();
    view.header.presetBar.filesMenu();
    auto* menu = modal<juce::Component>();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (&menu->getLookAndFeel(), &view.look);
    EXPECT_EQ (menu->getParentComponent(), editor.get());
    EXPECT_TRUE (editor->getLocalBounds().contains (menu->getBounds()));
    EXPECT_EQ (menu->findColour (juce::PopupMenu::backgroundColourId), style::palette::slate);
}

TEST_F (Look, messagesHaveTheEditorsLookAndTheirWholeWarningSign)
{
    KOLVAR_NEEDS_DISPLAY();
    showEditor();
    view.header.presetBar.showError ("The preset could not be read.");
    auto* alert = modal<juce::AlertWindow>();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (&alert->getLookAndFeel(), &view.look);
    EXPECT_EQ (alert->findColour (juce::AlertWindow::backgroundColourId), style::palette::slate);
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);

    const auto image = alert->createComponentSnapshot (alert->getLocalBounds(), true, 1.0f);
    const auto sign = ElectricLook::alertIconArea().getSmallestIntegerContainer();
    EXPECT_TRUE (alert->getLocalBounds().reduced (8).contains (sign)) << "the sign keeps clear of the window's edges";
    int signPixels = 0, cornerPixels = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) == style::warningColour)
                (sign.contains (x, y) ? signPixels : cornerPixels) += 1;
    EXPECT_GT (signPixels, 200) << "the sign is drawn";
    EXPECT_EQ (cornerPixels, 0) << "and nothing of it outside its place";
    // The buttons are the editor's too.
    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            EXPECT_EQ (&button->getLookAndFeel(), &view.look);
}

TEST_F (Look, nameDialogsOpenWithTheirFieldReadyForTyping)
{
    KOLVAR_NEEDS_DISPLAY();
    showEditor();
    struct Case
    {
        const char* name;
        std::function<void()> open;
    };
    const Case cases[] {
        { "save as", [this] { view.header.presetBar.saveAs(); } },
        { "save tuning", [this] { view.performance.tuning.saveTuning(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.open();
        auto* dialog = modal<juce::AlertWindow>();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (&dialog->getLookAndFeel(), &view.look);
        auto* field = dialog->getTextEditor ("name");
        ASSERT_NE (field, nullptr);
        ASSERT_TRUE (pumpUntil ([field] { return field->hasKeyboardFocus (false); }));

        // Typing goes into the field at once and replaces the offered name.
        auto* peer = dialog->getPeer();
        ASSERT_NE (peer, nullptr);
        for (auto character : juce::String ("Riff"))
            peer->handleKeyPress (juce::KeyPress (static_cast<int> (character), {}, character));
        EXPECT_EQ (field->getText(), "Riff");
        dialog->exitModalState (0);
        editortest::pumpMessages (20);
    }
}

TEST_F (Look, searchFieldsCentreTheirTextAndKeepTheirHintWhileFocused)
{
    KOLVAR_NEEDS_DISPLAY();
    showEditor();
    auto& chordSearch = view.chords.chordSearch;
    const auto background = chordSearch.findColour (juce::TextEditor::backgroundColourId);

    auto centreOfInk = [&] (juce::Component& field)
    {
        const auto rows = inkedRows (field.createComponentSnapshot (field.getLocalBounds(), true, 1.0f), background);
        EXPECT_FALSE (rows.isEmpty());
        return (rows.getStart() + rows.getEnd()) * 0.5f;
    };

    // Typed text sits in the middle of the box's height.
    chordSearch.setText ("Am7", false);
    EXPECT_NEAR (centreOfInk (chordSearch), chordSearch.getHeight() * 0.5f, 1.0f);

    // The search overlay opens with the focus in its field; the hint shows until something is typed.
    view.header.presetBar.navigator.show();
    ASSERT_TRUE (pumpUntil ([this] { return editortest::findById<juce::TextEditor> (*editor, "sound-query") != nullptr; }));
    auto& query = *editortest::findById<juce::TextEditor> (*editor, "sound-query");
    ASSERT_TRUE (pumpUntil ([&query] { return query.hasKeyboardFocus (false); }));
    EXPECT_EQ (query.getText(), "");
    const auto hint = style::palette::pewter;
    auto hintPixels = [&query, hint]
    {
        const auto image = query.createComponentSnapshot (query.getLocalBounds(), true, 1.0f);
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt (x, y) == hint ? 1 : 0;
        return n;
    };
    EXPECT_GT (hintPixels(), 20) << "\"" << query.getTextToShowWhenEmpty() << "\" shows in the focused, empty field";
    EXPECT_NEAR (centreOfInk (query), query.getHeight() * 0.5f, 1.0f);
    query.setText ("Lead", true);
    EXPECT_EQ (hintPixels(), 0);
    query.setCaretVisible (false); // the caret spans the descenders too; only the text is measured
    EXPECT_NEAR (centreOfInk (query), query.getHeight() * 0.5f, 1.0f);
}
