// Opens a survey report's page in headless Chromium, the way a surveyor opens
// the folder offline, and says what a person would find wrong with it.
//
//   node check_page.mjs PAGE_HTML SCREENSHOT_PNG [MODULES]
//
// MODULES is the folder where `npm ci` installed tests/readers/package.json
// (default: $SURVEY_READERS_DIR, else this script's own folder). Chromium is
// $SURVEY_CHROMIUM, else `chromium` on PATH.
//
// Prints one line per problem:
//   missing: URL (net::ERR_...)          a request that failed
//   http STATUS: URL                     a response with status >= 400
//   not offline: URL                     a request that is not file: (aborted)
//   console error: TEXT                  an error on the page's console
//   page error: MESSAGE                  an uncaught error on the page
//   script: N <script> elements          the page must work without scripts
//   broken: <img src="...">              an image, object or embed that did not load
//   blank: ...                           the screenshot is (almost) one colour
// then one summary line:
//   page: 3 resources loaded, 0 missing, screenshot 1280x2400 non-blank (18% of pixels drawn)
// and exits 0 with no problem, 1 with problems, 2 on a bad command line, 77
// when it cannot run (no Chromium, no node modules).
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { LOAD_TIMEOUT_MS, drawnShare, launchChromium, loadModules, watchPage } from './browser_common.mjs';

// The screenshot is blank when fewer than this share of its pixels differ from
// its most common colour: an empty page, or one whose content is not drawn.
const BLANK_SHARE = 0.0005;
const VIEWPORT = { width: 1280, height: 800 };

const [pageArg, screenshotArg, modulesArg] = process.argv.slice(2);
if (!pageArg || !screenshotArg) {
    console.error('usage: node check_page.mjs PAGE_HTML SCREENSHOT_PNG [MODULES]');
    process.exit(2);
}
const { chromium, PNG } = loadModules(modulesArg);

const problems = [];
const pagePath = path.resolve(pageArg);
if (!fs.existsSync(pagePath)) {
    console.log(`missing: ${pagePath} (no such page)`);
    console.log('page: not loaded');
    process.exit(1);
}
const pageUrl = pathToFileURL(pagePath).href;

const browser = await launchChromium(chromium, ['--headless', '--disable-gpu']);

let summary = 'page: not loaded';
let watch;
try {
    const context = await browser.newContext({ viewport: VIEWPORT });
    const page = await context.newPage();
    watch = await watchPage(context, page, pageUrl, ['file:', 'data:', 'about:'], problems);

    await page.goto(pageUrl, { waitUntil: 'load', timeout: LOAD_TIMEOUT_MS });
    await page.waitForLoadState('networkidle', { timeout: LOAD_TIMEOUT_MS }).catch(() => {});

    const scripts = await page.evaluate(() => document.scripts.length);
    if (scripts > 0)
        problems.push(`script: ${scripts} <script> elements (the page must work without scripts)`);

    // An SVG in <img> that does not parse shows as a broken picture: its
    // request succeeds, only the element knows.
    const broken = await page.evaluate(() => {
        const out = [];
        for (const img of document.images) {
            if (!img.complete || img.naturalWidth === 0 || img.naturalHeight === 0)
                out.push(`<img src="${img.getAttribute('src')}"> did not load ` +
                         `(natural size ${img.naturalWidth}x${img.naturalHeight})`);
        }
        for (const el of document.querySelectorAll('object, embed')) {
            const box = el.getBoundingClientRect();
            if (box.width === 0 || box.height === 0)
                out.push(`${el.outerHTML.replace(/>[^]*$/, '>')} has no size (${box.width}x${box.height})`);
        }
        return out;
    });
    // An <object> or <embed> shows its document in a frame of its own, which
    // the page cannot look into (each file is an origin of its own); the
    // browser can. An SVG that does not parse holds a <parsererror>.
    for (const frame of page.frames()) {
        if (frame === page.mainFrame())
            continue;
        const errors = await frame.evaluate(() => document.getElementsByTagName('parsererror').length)
                           .catch(() => 0);
        if (errors > 0) {
            const owner = await frame.frameElement().catch(() => null);
            const tag = owner ? await owner.evaluate(el => el.outerHTML.replace(/>[^]*$/, '>')) : frame.url();
            broken.push(`${tag} does not parse (${frame.url()})`);
        }
    }
    for (const b of broken)
        problems.push(`broken: ${b}`);
    for (const url of watch.notOffline)
        problems.push(`not offline: ${url}`);

    await page.screenshot({ path: screenshotArg, fullPage: true });
    const png = PNG.sync.read(fs.readFileSync(screenshotArg));
    const share = drawnShare(png);
    const drawn = Math.round(share * png.width * png.height);
    const percent = share >= 0.01 ? `${Math.round(share * 100)}%` : `${(share * 100).toFixed(3)}%`;
    const blank = share < BLANK_SHARE;
    if (blank)
        problems.push(`blank: screenshot ${png.width}x${png.height} has ${drawn} pixels drawn (${percent})`);
    summary = `page: ${watch.counts.loaded} resources loaded, ${watch.counts.missing} missing, ` +
              `screenshot ${png.width}x${png.height} ${blank ? 'blank' : 'non-blank'} (${percent} of pixels drawn)`;
} catch (e) {
    problems.push(`error: ${String(e.message).split('\n')[0]}`);
} finally {
    await browser.close();
}

for (const p of problems)
    console.log(p);
console.log(summary);
process.exit(problems.length ? 1 : 0);
