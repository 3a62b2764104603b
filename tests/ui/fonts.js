// The fonts the page tests draw with, and a fontconfig configuration that offers the browser those
// fonts and nothing else: text then measures and renders the same on every machine, whatever other
// font packages it has. scripts/install-deps.sh installs the packages named here.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

// Each file the browser may use, with the Debian package that ships it. Files are listed one by one
// because packages share folders (fonts-dejavu-extra adds condensed and oblique faces next to
// fonts-dejavu-core's, fonts-noto-core fills the folder of the emoji font).
const FONTS = [
  { pkg: 'fonts-dejavu-core', dir: '/usr/share/fonts/truetype/dejavu', files: ['DejaVuSans.ttf', 'DejaVuSans-Bold.ttf',
    'DejaVuSerif.ttf', 'DejaVuSerif-Bold.ttf', 'DejaVuSansMono.ttf', 'DejaVuSansMono-Bold.ttf'] },
  { pkg: 'fonts-ipafont-gothic', dir: '/usr/share/fonts/opentype/ipafont-gothic', files: ['ipag.ttf', 'ipagp.ttf'] },
  { pkg: 'fonts-wqy-microhei', dir: '/usr/share/fonts/truetype/wqy', files: ['wqy-microhei.ttc'] },
  { pkg: 'fonts-noto-color-emoji', dir: '/usr/share/fonts/truetype/noto', files: ['NotoColorEmoji.ttf'] },
];

// The families those files hold, as the browser reports them.
const FAMILIES = ['DejaVu Sans', 'DejaVu Serif', 'DejaVu Sans Mono', 'IPAGothic', 'IPAPGothic', 'WenQuanYi Micro Hei',
  'WenQuanYi Micro Hei Mono', 'Noto Color Emoji'];

// Latin, Greek and Cyrillic first; then Japanese, then Chinese and Korean (WenQuanYi has Hangul);
// emoji last.
const CJK = ['IPAGothic', 'WenQuanYi Micro Hei'];
const GENERIC = {
  'sans-serif': ['DejaVu Sans', ...CJK, 'Noto Color Emoji'],
  serif: ['DejaVu Serif', ...CJK, 'Noto Color Emoji'],
  monospace: ['DejaVu Sans Mono', 'IPAGothic', 'WenQuanYi Micro Hei Mono', 'Noto Color Emoji'],
  emoji: ['Noto Color Emoji'],
};

const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

function fontsConf(cacheDir) {
  const files = FONTS.flatMap((f) => f.files.map((n) => path.join(f.dir, n)));
  const family = (names) => names.map((n) => `<family>${esc(n)}</family>`).join('');
  const aliases = Object.entries(GENERIC).map(([generic, names]) =>
    `  <alias binding="same"><family>${generic}</family><prefer>${family(names)}</prefer></alias>`);
  return `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
${FONTS.map((f) => `  <dir>${esc(f.dir)}</dir>`).join('\n')}
  <cachedir>${esc(cacheDir)}</cachedir>
  <selectfont>
    <acceptfont>${files.map((f) => `<glob>${esc(f)}</glob>`).join('')}</acceptfont>
    <rejectfont><glob>*</glob></rejectfont>
  </selectfont>
  <!-- The old spellings of the generic names, and the generic sans-serif behind any other name. -->
  <match target="pattern"><test name="family"><string>sans</string></test><edit name="family" mode="assign" binding="same"><string>sans-serif</string></edit></match>
  <match target="pattern"><test name="family"><string>sans serif</string></test><edit name="family" mode="assign" binding="same"><string>sans-serif</string></edit></match>
  <match target="pattern"><test name="family"><string>mono</string></test><edit name="family" mode="assign" binding="same"><string>monospace</string></edit></match>
  <match target="pattern">
    <test qual="all" name="family" compare="not_eq"><string>sans-serif</string></test>
    <test qual="all" name="family" compare="not_eq"><string>serif</string></test>
    <test qual="all" name="family" compare="not_eq"><string>monospace</string></test>
    <edit name="family" mode="append_last"><string>sans-serif</string></edit>
  </match>
${aliases.join('\n')}
  <!-- Rendering is fixed too, so that screenshots do not follow the machine's settings. -->
  <match target="font">
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="hinting" mode="assign"><bool>true</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintslight</const></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
    <edit name="lcdfilter" mode="assign"><const>lcddefault</const></edit>
  </match>
</fontconfig>
`;
}

// Writes the configuration into a new folder and returns the folder and the file. Throws when a
// font file is missing, naming the packages to install.
function writeFontConfig() {
  const missing = FONTS.filter((f) => f.files.some((n) => !fs.existsSync(path.join(f.dir, n)))).map((f) => f.pkg);
  if (missing.length) {
    throw new Error(`the page tests' fonts are missing: ${missing.join(', ')} (run scripts/install-deps.sh)`);
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qf-fonts-'));
  const file = path.join(dir, 'fonts.conf');
  fs.writeFileSync(file, fontsConf(path.join(dir, 'cache')));
  return { dir, file };
}

module.exports = { writeFontConfig, FAMILIES, FONTS };
