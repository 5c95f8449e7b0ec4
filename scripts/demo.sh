#!/usr/bin/env bash
# The main job: installs what is missing, builds, installs the plug-in to ~/.vst3 and ~/.lv2, generates a
# sample library from recorded guitars and renders the demo phrase through the installed plug-in.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh

bundle="build/KolvarElectric_artefacts/Release/VST3/Kolvar Electric.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Kolvar Electric.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Kolvar Electric.vst3"

lv2="build/KolvarElectric_artefacts/Release/LV2/Kolvar Electric.lv2"
mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/Kolvar Electric.lv2"
cp -R "$lv2" "$HOME/.lv2/"
echo "Installed $HOME/.lv2/Kolvar Electric.lv2"

mkdir -p out
# The sample library goes to the user's data folder once (later runs find it there and reuse it)
# and is remembered in samples.path, where the plug-in finds it. It is played from the recorded
# guitars of Debian's General MIDI SoundFont; without that file the synthetic library stands in.
soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2
if [ -f "$soundfont" ]; then
    build/kolvar-library --soundfont "$soundfont"
else
    echo "No $soundfont: writing the synthetic library instead."
    build/kolvar-library
fi

build/kolvar-render --plugin "$HOME/.vst3/Kolvar Electric.vst3" --out out/kolvar-demo.wav
