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
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const CANNOT_RUN = 77;
// A state is blank when fewer than this share of the view's pixels differ
// from its most common colour, and the two states are the same when fewer
// than this share of pixels differ between them.
const BLANK_SHARE = 0.001;
const SAME_SHARE = 0.001;
const VIEWPORT = { width: 900, height: 600 };
const LOAD_TIMEOUT_MS = 30000;

function cannotRun(why) {
    console.error(`SKIP: ${why}`);
    process.exit(CANNOT_RUN);
}

const [pageArg, prefixArg, modulesArg] = process.argv.slice(2);
if (!pageArg || !prefixArg) {
    console.error('usage: node check_view.mjs VIEW_HTML SCREENSHOT_PREFIX [MODULES]');
    process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const modules = modulesArg || process.env.SURVEY_READERS_DIR || here;

let chromium, PNG;
try {
    const require = createRequire(path.join(path.resolve(modules), 'package.json'));
    ({ chromium } = require('playwright-core'));
    ({ PNG } = require('pngjs'));
} catch (e) {
    cannotRun(`playwright-core or pngjs is not installed in ${modules}: run scripts/test, or ` +
              `cp tests/readers/package*.json '${modules}' && (cd '${modules}' && npm ci)`);
}

function findChromium() {
    if (process.env.SURVEY_CHROMIUM)
        return fs.existsSync(process.env.SURVEY_CHROMIUM) ? process.env.SURVEY_CHROMIUM : null;
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
        for (const name of ['chromium', 'chromium-browser']) {
            const candidate = path.join(dir || '.', name);
            try {
                fs.accessSync(candidate, fs.constants.X_OK);
                return candidate;
            } catch {
                // not here
            }
        }
    }
    return null;
}

const executablePath = findChromium();
if (!executablePath)
    cannotRun('Chromium is not installed: apt-get install chromium (or set SURVEY_CHROMIUM)');

const pagePath = path.resolve(pageArg);
if (!fs.existsSync(pagePath)) {
    console.log(`missing: ${pagePath} (no such page)`);
    console.log('view: not loaded');
    process.exit(1);
}
const pageUrl = pathToFileURL(pagePath).href;

let browser;
try {
    browser = await chromium.launch({
        executablePath,
        headless: true,
        // WebGL without a GPU: ANGLE over SwiftShader, Chromium's software
        // renderer. The background-networking flags keep Chromium from trying
        // to reach its own services.
        args: ['--headless=new', '--use-gl=angle', '--use-angle=swiftshader',
               '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist', '--disable-quic',
               '--no-first-run', '--disable-background-networking', '--disable-component-update',
               '--disable-sync'],
        timeout: LOAD_TIMEOUT_MS,
    });
} catch (e) {
    cannotRun(`Chromium (${executablePath}) did not start: ${String(e.message).split('\n')[0]}`);
}

// The share of pixels that differ from the most common colour.
function drawnShare(png) {
    const pixels = new Uint32Array(png.data.buffer, png.data.byteOffset, png.width * png.height);
    const counts = new Map();
    for (const p of pixels)
        counts.set(p, (counts.get(p) || 0) + 1);
    let background = 0;
    for (const n of counts.values())
        background = Math.max(background, n);
    return pixels.length ? (pixels.length - background) / pixels.length : 0;
}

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
let loaded = 0, missing = 0;
let summary = 'view: not loaded';
try {
    const context = await browser.newContext({ viewport: VIEWPORT });
    const notOffline = new Set();
    await context.route(url => !['file:', 'data:', 'about:', 'blob:'].includes(url.protocol), route => {
        notOffline.add(route.request().url());
        return route.abort('blockedbyclient');
    });
    const page = await context.newPage();
    page.on('requestfailed', request => {
        if (notOffline.has(request.url()))
            return;
        ++missing;
        problems.push(`missing: ${request.url()} (${request.failure()?.errorText ?? 'failed'})`);
    });
    page.on('requestfinished', request => {
        if (request.url() !== pageUrl)
            ++loaded;
    });
    page.on('console', message => {
        if (message.type() === 'error' && !message.text().startsWith('Failed to load resource'))
            problems.push(`console error: ${message.text()}`);
    });
    page.on('pageerror', error => problems.push(`page error: ${error.message}`));

    await page.goto(pageUrl, { waitUntil: 'load', timeout: LOAD_TIMEOUT_MS });
    const state = await page.waitForFunction(
        () => window.surveyView && (window.surveyView.ready || window.surveyView.error),
        null, { timeout: LOAD_TIMEOUT_MS }).then(() => page.evaluate(
        () => ({ ready: window.surveyView.ready, error: window.surveyView.error })))
        .catch(() => ({ ready: false, error: 'the view did not say it was ready' }));
    for (const url of notOffline)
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
        summary = `view: ${loaded} resources loaded, ${missing} missing, placed ${percent(placed)} ` +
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
