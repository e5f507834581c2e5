// Opens a survey report's 3D view (view.html) in headless Chromium with
// WebGL drawn in software (SwiftShader), the way a surveyor opens the folder
// offline, and says what a person would find wrong with it.
//
//   node check_view.mjs VIEW_HTML SCREENSHOT_PREFIX [MODULES]
//
// Saves SCREENSHOT_PREFIX-placed.png and SCREENSHOT_PREFIX-after.png, the view
// in each of its two states. MODULES and Chromium are found as check_page.mjs
// finds them.
//
// Prints one line per problem:
//   missing: URL (net::ERR_...)     a request that failed
//   not offline: URL                a request that is not file: (aborted)
//   console error: TEXT             an error on the page's console
//   page error: MESSAGE             an uncaught error on the page
//   not drawn: WHY                  the view never said it was ready, or said why not
//   blank: STATE ...                a state's screenshot is (almost) one colour
//   same: ...                       the two states draw (almost) the same pixels
// then one summary line:
//   view: 5 resources loaded, 0 missing, placed 4.1% drawn, after 3.9% drawn, 2.3% differ
// and exits 0 with no problem, 1 with problems, 2 on a bad command line, 77
// when it cannot run (no Chromium, no node modules).
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { LOAD_TIMEOUT_MS, drawnShare, launchChromium, loadModules, watchPage } from './browser_common.mjs';

// A state is blank when fewer than this share of the view's pixels differ
// from its most common colour, and the two states are the same when fewer
// than this share of pixels differ between them.
const BLANK_SHARE = 0.001;
const SAME_SHARE = 0.001;
const VIEWPORT = { width: 900, height: 600 };

const [pageArg, prefixArg, modulesArg] = process.argv.slice(2);
if (!pageArg || !prefixArg) {
    console.error('usage: node check_view.mjs VIEW_HTML SCREENSHOT_PREFIX [MODULES]');
    process.exit(2);
}
const { chromium, PNG } = loadModules(modulesArg);

const pagePath = path.resolve(pageArg);
if (!fs.existsSync(pagePath)) {
    console.log(`missing: ${pagePath} (no such page)`);
    console.log('view: not loaded');
    process.exit(1);
}
const pageUrl = pathToFileURL(pagePath).href;

// WebGL without a GPU: ANGLE over SwiftShader, Chromium's software renderer.
const browser = await launchChromium(chromium, ['--headless=new', '--use-gl=angle',
    '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist']);

function differingShare(a, b) {
    if (a.width !== b.width || a.height !== b.height)
        return 1;
    const pa = new Uint32Array(a.data.buffer, a.data.byteOffset, a.width * a.height);
    const pb = new Uint32Array(b.data.buffer, b.data.byteOffset, b.width * b.height);
    let differ = 0;
    for (let i = 0; i < pa.length; ++i)
        if (pa[i] !== pb[i])
            ++differ;
    return pa.length ? differ / pa.length : 0;
}

const percent = share => `${(share * 100).toFixed(share >= 0.01 ? 1 : 3)}%`;

const problems = [];
let summary = 'view: not loaded';
try {
    const context = await browser.newContext({ viewport: VIEWPORT });
    const page = await context.newPage();
    const watch = await watchPage(context, page, pageUrl, ['file:', 'data:', 'about:', 'blob:'],
                                  problems);

    await page.goto(pageUrl, { waitUntil: 'load', timeout: LOAD_TIMEOUT_MS });
    const state = await page.waitForFunction(
        () => window.surveyView && (window.surveyView.ready || window.surveyView.error),
        null, { timeout: LOAD_TIMEOUT_MS }).then(() => page.evaluate(
        () => ({ ready: window.surveyView.ready, error: window.surveyView.error })))
        .catch(() => ({ ready: false, error: 'the view did not say it was ready' }));
    for (const url of watch.notOffline)
        problems.push(`not offline: ${url}`);
    if (!state.ready) {
        problems.push(`not drawn: ${state.error}`);
    } else {
        const shots = {};
        // The switch as a person uses it: a click on each state's label.
        for (const name of ['placed', 'after']) {
            await page.click(`label:has(#state-${name})`);
            await page.waitForFunction(s => window.surveyView.state === s, name);
            const file = `${prefixArg}-${name}.png`;
            await page.locator('#view canvas').screenshot({ path: file });
            shots[name] = PNG.sync.read(fs.readFileSync(file));
        }
        const placed = drawnShare(shots.placed), after = drawnShare(shots.after);
        const differ = differingShare(shots.placed, shots.after);
        for (const [name, share] of [['placed', placed], ['after', after]])
            if (share < BLANK_SHARE)
                problems.push(`blank: ${name} has ${percent(share)} of its pixels drawn`);
        if (differ < SAME_SHARE)
            problems.push(`same: placed and after differ in ${percent(differ)} of the pixels`);
        summary = `view: ${watch.counts.loaded} resources loaded, ${watch.counts.missing} missing, ` +
                  `placed ${percent(placed)} ` +
                  `drawn, after ${percent(after)} drawn, ${percent(differ)} differ`;
    }
} catch (e) {
    problems.push(`error: ${String(e.message).split('\n')[0]}`);
} finally {
    await browser.close();
}

for (const p of problems)
    console.log(p);
console.log(summary);
process.exit(problems.length ? 1 : 0);
