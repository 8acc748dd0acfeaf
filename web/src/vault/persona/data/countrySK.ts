// Slovak names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'SK',
  language: 'Slovak',
  women: ['Mária', 'Anna', 'Zuzana', 'Eva', 'Katarína', 'Jana', 'Martina', 'Lucia', 'Monika', 'Veronika', 'Natália', 'Simona', 'Ema', 'Sofia', 'Petra'],
  men: ['Peter', 'Ján', 'Jozef', 'Michal', 'Martin', 'Tomáš', 'Juraj', 'Marek', 'Milan', 'Lukáš', 'Jakub', 'Samuel', 'Adam', 'Matej'],
  surnames: ['Horváth', 'Kováč', 'Varga', 'Tóth', 'Nagy', 'Baláž', 'Szabó', 'Molnár', 'Balog', 'Lukáč', 'Novák', 'Kollár', 'Oravec', 'Hudák', 'Kráľ'],
  // Family names take the feminine form for women.
  womenSurnames: ['Horváthová', 'Kováčová', 'Vargová', 'Tóthová', 'Nagyová', 'Balážová', 'Szabóová', 'Molnárová', 'Balogová', 'Lukáčová', 'Nováková', 'Kollárová', 'Oravcová', 'Hudáková', 'Kráľová'],
  towns: [
    { city: 'Bratislava', region: 'Bratislavský kraj', postalCodes: ['811 01', '821 08', '851 01'] },
    { city: 'Košice', region: 'Košický kraj', postalCodes: ['040 01', '040 11'] },
    { city: 'Prešov', region: 'Prešovský kraj', postalCodes: ['080 01'] },
    { city: 'Žilina', region: 'Žilinský kraj', postalCodes: ['010 01'] },
    { city: 'Nitra', region: 'Nitriansky kraj', postalCodes: ['949 01'] },
    { city: 'Banská Bystrica', region: 'Banskobystrický kraj', postalCodes: ['974 01'] },
    { city: 'Trnava', region: 'Trnavský kraj', postalCodes: ['917 01'] },
    { city: 'Trenčín', region: 'Trenčiansky kraj', postalCodes: ['911 01'] },
  ],
  streets: {
    Slovak: {
      patterns: ['{name} {n}'],
      names: ['Hlavná', 'Školská', 'Záhradná', 'Štúrova', 'Hviezdoslavova', 'Nová', 'Krátka', 'Lipová', 'Mierová', 'Sládkovičova', 'Jesenského', 'Poľná'],
    },
  },
};
export default data;
