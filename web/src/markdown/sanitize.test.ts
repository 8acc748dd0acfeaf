import { describe, expect, it } from 'vitest';
import { cleanPlainBlock } from './sanitize';

// What the plain way declines goes to the full cleaning in a DOM; the browser tests compare the two ways on
// what it takes. Here: it declines everything the parser or serialiser would change, or the cleaning would
// need a DOM for.
describe('plain raw blocks', () => {
  it.each([
    ['a named reference outside the few it knows', '<div>&copy; 2025</div>'],
    ['a reference without its semicolon', '<div>a &amp b</div>'],
    ['an ampersand before a word', '<div>AT&T</div>'],
    ['a numeric reference the parser substitutes', '<div>&#128; &#0;</div>'],
    ['a less-than sign that opens no tag', '<div>a < b</div>'],
    ['a control character', '<div>a\u0007b</div>'],
    ['a comment', '<div><!-- x --></div>'],
    ['text straight in a table, which the parser moves out', '<table>x<tr><td>y</td></tr></table>'],
    ['a table part outside the list', '<table><caption>c</caption><tr><td>y</td></tr></table>'],
    ['a cell straight in a table', '<table><td>y</td></table>'],
    ['a section after rows written straight in the table', '<table><tr><td>a</td></tr><tfoot><tr><td>b</td></tr></tfoot></table>'],
    ['a tag outside the list', '<div><video src="x"></video></div>'],
    ['a picture with a source set, whose addresses need the full parse', '<p><img srcset="a.png 1x, b.png 2x"></p>'],
    ['a script', '<div><script>alert(1)</script></div>'],
    ['a block inside a paragraph', '<p><div>x</div></p>'],
    ['a block inside an inline element', '<div><b><div>x</div></b></div>'],
    ['a link inside a link', '<div><a href="#a"><a href="#b">x</a></a></div>'],
    ['a list item outside a list', '<div><li>x</li></div>'],
    ['a paragraph straight in a list', '<ul><p>x</p></ul>'],
    ['misnested tags', '<div><b><i>x</b></i></div>'],
    ['an unclosed element', '<div><b>x</div>'],
    ['a stray end tag', '<div>x</div></div>'],
    ['a self-closed element that is not void', '<div><span/>x</div>'],
    ['an editor task list, which the renderer redraws', '<ul data-type="taskList"><li>x</li></ul>'],
    ['an attribute outside the list', '<div align="center">x</div>'],
    ['an unquoted value', '<div title=x>x</div>'],
    ['the same attribute twice', '<div title="a" title="b">x</div>'],
    ['a greater-than sign inside a value', '<div title="a>b">x</div>'],
    ['a less-than sign written as a reference inside a value', '<div title="a&lt;b">x</div>'],
    ['attributes without white space between them', '<div title="a"dir="rtl">x</div>'],
    ['an end tag with attributes', '<div>x</div title="y">'],
    ['a target on an element that is not a link', '<div target="_blank">x</div>'],
  ])('declines %s', (_what, block) => {
    expect(cleanPlainBlock(block)).toBeNull();
  });

  it('cleans what it takes with the same rules as the full cleaning', () => {
    expect(cleanPlainBlock('<DIV Style="color: red; position: fixed" class="evil zq-spoiler">x <A HREF="javascript:alert(1)" target="_blank">y</A><br/></DIV> tail'))
      .toBe('<div style="color: red" class="zq-spoiler">x <a target="_blank" rel="noopener noreferrer">y</a><br></div> tail');
    expect(cleanPlainBlock('<p dir="x:y" title=" t ">a<a href=" https://example.com ">b</a></p>'))
      .toBe('<p title="t">a<a href="https://example.com" rel="noopener noreferrer">b</a></p>');
    expect(cleanPlainBlock('<div onclick="alert(1)" id="x" title=\'say "hi" &amp; go\'>Tom &amp; Jerry & co &lt;3 &#x41;&nbsp;> \u00a0</div>'))
      .toBe('<div title="say &quot;hi&quot; &amp; go">Tom &amp; Jerry &amp; co &lt;3 A&nbsp;&gt; &nbsp;</div>');
    // Rows written straight in a table sit in a body the parser adds.
    expect(cleanPlainBlock('<table>\n<tr><td colspan="2" onclick="x()">a</td></tr>\n</table>')).toBe('<table>\n<tbody><tr><td colspan="2">a</td></tr>\n</tbody></table>');
  });
});
