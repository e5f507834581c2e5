// Opens a survey report's 3D view (view.html) in headless Chromium with
// WebGL drawn in software (SwiftShader), the way a surveyor opens the folder
// offline, and says what a person would find wrong with it.
//
//   node check_view.mjs VIEW_HTML SCREENSHOT_PREFIX [MODULES]
//
// Saves SCREENSHOT_PREFIX-placed.png and SCREENSHOT_PREFIX-after.png, the view
// in each of its two states, and SCREENSHOT_PREFIX-height.png, after
// registration coloured by height. MODULES and Chromium are found as check_page.mjs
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
//   no axes: WHY                    an axis or its label is not shown in the view
//   no scale bar: WHY               the scale bar is missing, empty or unlabelled
//   colour: WHY                     the colour switch does not change the picture, or
//                                   lacks a choice
//   read-out: WHY                   hovering a drawn point reads out no position
// and, when a point was read out, the line
//   picked: x 480001.234  y 5000006.000  z 100.500  (scan 2)
// (the read-out as the page shows it, the cursor over a pixel drawn in a
// scan's colour nearest the middle of the view, after registration); then
// one summary line:
//   view: 5 resources loaded, 0 missing, placed 4.1% drawn, after 3.9% drawn, 2.3% differ,
//   by height 3.8% drawn, 2.9% differ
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

        // The axes and the scale bar, as the page places them over the view.
        const furniture = await page.evaluate(() => {
            const box = document.getElementById('view').getBoundingClientRect();
            const shownIn = id => {
                const e = document.getElementById(id);
                if (!e)
                    return `#${id} is missing`;
                const r = e.getBoundingClientRect();
                if (getComputedStyle(e).display === 'none' || !r.width || !r.height)
                    return `#${id} is not shown`;
                if (r.right < box.left || r.left > box.right || r.bottom < box.top ||
                    r.top > box.bottom)
                    return `#${id} lies outside the view`;
                return '';
            };
            const bar = document.getElementById('scale-bar');
            const label = document.getElementById('scale-label');
            return {
                axes: ['axis-x', 'axis-y', 'axis-z'].map(shownIn).filter(w => w),
                axesDrawn: !!window.surveyView && window.surveyView.axes === true,
                bar: shownIn('scale-bar') || shownIn('scale-label'),
                barWidth: bar ? bar.getBoundingClientRect().width : 0,
                barLabel: label ? label.textContent : '',
            };
        });
        for (const why of furniture.axes)
            problems.push(`no axes: ${why}`);
        if (!furniture.axesDrawn)
            problems.push('no axes: the view drew none');
        if (furniture.bar)
            problems.push(`no scale bar: ${furniture.bar}`);
        else if (!(furniture.barWidth >= 10) || !/^\d+(\.\d+)? (m|cm)$/.test(furniture.barLabel))
            problems.push(`no scale bar: ${furniture.barWidth.toFixed(0)} px labelled ` +
                          `"${furniture.barLabel}"`);

        // The read-out: the cursor over the drawn pixel of a scan's colour
        // nearest the middle of the view.
        const colours = await page.evaluate(() => window.surveyViewData.scans.map(s => s.colour));
        const wanted = colours.map(c => [1, 3, 5].map(k => parseInt(c.substr(k, 2), 16)));
        const shot = shots.after;
        let best = null;
        for (let y = 0; y < shot.height; ++y)
            for (let x = 0; x < shot.width; ++x) {
                const at = 4 * (y * shot.width + x), d = shot.data;
                if (!wanted.some(w => Math.abs(d[at] - w[0]) <= 2 && Math.abs(d[at + 1] - w[1]) <= 2 &&
                                      Math.abs(d[at + 2] - w[2]) <= 2))
                    continue;
                const far = (x - shot.width / 2) ** 2 + (y - shot.height / 2) ** 2;
                if (!best || far < best.far)
                    best = { x, y, far };
            }
        if (!best) {
            problems.push('read-out: no pixel of a scan\'s colour to point at');
        } else {
            const canvas = await page.locator('#view canvas').boundingBox();
            await page.mouse.move(canvas.x + best.x + 0.5, canvas.y + best.y + 0.5);
            const text = await page.locator('#readout').textContent();
            if (/^x -?\d+\.\d{3} {2}y -?\d+\.\d{3} {2}z -?\d+\.\d{3} {2}\(scan -?\d+\)$/.test(text))
                console.log(`picked: ${text}`);
            else
                problems.push(`read-out: "${text}" over a drawn point at ${best.x}, ${best.y}`);
        }

        // The colour switch: by height draws other colours than by scan, and
        // the choice by intensity is there (off while the files carry none).
        let height = 0, recoloured = 0;
        const intensity = await page.locator('#colour-intensity').count();
        if (!intensity)
            problems.push('colour: there is no choice by intensity');
        if (!(await page.locator('#colour-height').count())) {
            problems.push('colour: there is no choice by height');
        } else {
            await page.mouse.move(0, 0); // off the view: the read-out as in the shot by scan
            await page.click('label:has(#colour-height)');
            await page.waitForFunction(() => window.surveyView.colour === 'height', null,
                                       { timeout: LOAD_TIMEOUT_MS })
                .catch(() => problems.push('colour: the view did not turn to by height'));
            const file = `${prefixArg}-height.png`;
            await page.locator('#view canvas').screenshot({ path: file });
            const byHeight = PNG.sync.read(fs.readFileSync(file));
            height = drawnShare(byHeight);
            recoloured = differingShare(shots.after, byHeight);
            if (height < BLANK_SHARE)
                problems.push(`blank: by height has ${percent(height)} of its pixels drawn`);
            if (recoloured < SAME_SHARE)
                problems.push(`colour: by height and by scan differ in ${percent(recoloured)} ` +
                              'of the pixels');
        }
        summary = `view: ${watch.counts.loaded} resources loaded, ${watch.counts.missing} missing, ` +
                  `placed ${percent(placed)} ` +
                  `drawn, after ${percent(after)} drawn, ${percent(differ)} differ, ` +
                  `by height ${percent(height)} drawn, ${percent(recoloured)} differ`;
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
