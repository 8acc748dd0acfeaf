export const SWALLOW_CLICK_MS = 500;

/** Ignores the click that a long press would otherwise produce. */
export function swallowNextClick(target: Window = window): void {
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    target.removeEventListener('click', onClick, true);
    target.removeEventListener('pointerdown', onPress, true);
  };
  const onClick = (event: Event) => {
    event.preventDefault();
    event.stopPropagation();
    finish();
  };
  const onPress = () => finish();
  const timer = setTimeout(finish, SWALLOW_CLICK_MS);
  target.addEventListener('click', onClick, true);
  target.addEventListener('pointerdown', onPress, true);
}
